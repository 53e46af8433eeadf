// Dromlet's registration with the sidebar host as a display plug-in,
// through the host's ComponentRegistration class. Both of the DLL's
// registration entry points call it; without the host installed it fails
// with the host's creation error (REGDB_E_CLASSNOTREG) and changes nothing.
#pragma once

#include <windows.h>
#include <oleauto.h>

// Registers (true) or unregisters (false) this module's plug-in class with
// the host. Registering reads the title and description from the module's
// own version block and names icon 100 of the module as the plug-in's icon.
HRESULT RegisterWithHost(bool registering);

// The six registration values, name and value in turn: "Title", title,
// "Description", description, "Icon", modulePath + ",100". A NULL title or
// description is passed as a NULL BSTR. On success *values is a VT_ARRAY |
// VT_VARIANT that the caller clears.
HRESULT MakeHostRegistrationValues(PCWSTR modulePath, PCWSTR title, PCWSTR description, VARIANT* values);
