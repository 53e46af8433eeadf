// The module's icons as OLE pictures.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

// Icon group `id` at cx x cy pixels (0 x 0 with no flags: the first image's
// own size) as an IPicture with one reference that the caller owns; NULL
// when the icon or the picture cannot be made. With LR_SHARED in `flags`
// the icon is the system's shared copy and the picture never destroys it;
// otherwise the picture owns the icon.
IPicture* LoadIconPicture(WORD id, int cx, int cy, UINT flags);
