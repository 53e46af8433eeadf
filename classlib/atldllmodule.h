// CAtlDllModule: the module object of an in-process COM server. Besides
// the class objects and the lock count (atlmodule.h) it does the work of
// the DLL's entry points, so that each of them only forwards to it:
// DllMain refuses the load when the module could not be set up, and
// registration runs the DLL's own registry script.
#pragma once

#include <windows.h>

#include <cstddef>

#include "classlib/atlmodule.h"

class CAtlDllModule : public CAtlModule {
public:
    // registryId: the DLL's REGISTRY resource, run with %MODULE% replaced
    // by the DLL's full path.
    template <size_t N>
    CAtlDllModule(const GUID& libid, CAtlClassObjectEntry (&entries)[N], UINT registryId) noexcept
        : CAtlModule(libid, entries, N), m_registryId(registryId) {}

    // What DllMain answers; thread attach and detach calls are turned off.
    BOOL DllMain(HINSTANCE instance, DWORD reason) noexcept;
    HRESULT DllRegisterServer() noexcept;
    HRESULT DllUnregisterServer() noexcept;

private:
    const UINT m_registryId;
};
