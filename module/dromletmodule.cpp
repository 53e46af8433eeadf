#include "module/dromletmodule.h"

#include "module/hostregistration.h"

HRESULT CDromletModule::DllRegisterServer() noexcept {
    HRESULT hr = CAtlDllModule::DllRegisterServer();
    if (FAILED(hr)) return hr;
    return RegisterWithHost(true);
}

HRESULT CDromletModule::DllUnregisterServer() noexcept {
    RegisterWithHost(false);  // the class goes even when the host is absent or refuses
    return CAtlDllModule::DllUnregisterServer();
}
