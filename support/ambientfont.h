// The font of a control container's ambient properties.
#pragma once

#include <windows.h>
#include <oaidl.h>

// The HFONT of the container's ambient font (DISPID_AMBIENT_FONT), or 0
// when there is no dispatch, no font or no handle. The handle belongs to
// the container's font object: use it, never delete it.
HFONT GetAmbientFontHandle(IDispatch* ambient);
