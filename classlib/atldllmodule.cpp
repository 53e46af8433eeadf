#include "classlib/atldllmodule.h"

#include "classlib/basemodule.h"
#include "classlib/registrar.h"

BOOL CAtlDllModule::DllMain(HINSTANCE instance, DWORD reason) noexcept {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    DisableThreadLibraryCalls(instance);
    return SUCCEEDED(GetInitResult());
}

HRESULT CAtlDllModule::DllRegisterServer() noexcept {
    return AtlUpdateRegistryFromResource(AtlBaseModule.GetModuleInstance(), m_registryId, true);
}

HRESULT CAtlDllModule::DllUnregisterServer() noexcept {
    return AtlUpdateRegistryFromResource(AtlBaseModule.GetModuleInstance(), m_registryId, false);
}
