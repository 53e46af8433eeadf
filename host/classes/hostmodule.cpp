// SidebarHost.dll's module: the host classes' class objects, the four COM
// entry points and the registration of the classes from the DLL's own
// registry script.
#include <windows.h>

#include <string>

#include "classlib/atlmodule.h"
#include "classlib/basemodule.h"
#include "classlib/registrar.h"
#include "host/classes/componentregistration.h"
#include "host/classes/contentitemhelper.h"
#include "host/classes/hostresource.h"
#include "host/classes/panelhelper.h"

namespace {

CAtlClassObjectEntry g_objects[] = {
    OBJECT_ENTRY(CLSID_ComponentRegistration, CComponentRegistration),
    OBJECT_ENTRY(CLSID_PanelHelper, CPanelHelper),
    OBJECT_ENTRY(CLSID_ContentItemHelper, CContentItemHelper),
};
CAtlModule g_module(GUID_NULL, g_objects);  // no type library

HRESULT ModulePath(std::wstring& path) {
    try {
        path.assign(MAX_PATH, L'\0');
        for (;;) {
            const DWORD size = static_cast<DWORD>(path.size());
            const DWORD length = GetModuleFileNameW(AtlBaseModule.GetModuleInstance(), &path[0], size);
            if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
            if (length < size) {
                path.resize(length);
                return S_OK;
            }
            path.assign(path.size() * 2, L'\0');  // cut short: try a longer buffer
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT RunScript(bool registering) {
    std::wstring path;
    HRESULT hr = ModulePath(path);
    if (FAILED(hr)) return hr;
    try {
        CRegObject registrar;
        hr = registrar.AddReplacement(L"MODULE", path.c_str());
        if (FAILED(hr)) return hr;
        HMODULE module = AtlBaseModule.GetModuleInstance();
        return registering ? registrar.ResourceRegister(module, IDR_SIDEBARHOST, L"REGISTRY")
                           : registrar.ResourceUnregister(module, IDR_SIDEBARHOST, L"REGISTRY");
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    DisableThreadLibraryCalls(instance);
    return SUCCEEDED(g_module.GetInitResult());
}

STDAPI DllCanUnloadNow() {
    return g_module.DllCanUnloadNow();
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return g_module.DllGetClassObject(clsid, iid, out);
}

STDAPI DllRegisterServer() {
    return RunScript(true);
}

STDAPI DllUnregisterServer() {
    return RunScript(false);
}
