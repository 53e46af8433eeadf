// HostTestPlugin.dll's module: the test plug-in's class object, the COM
// entry points and its registration from the DLL's registry script.
#include <windows.h>
#include <commctrl.h>

#include "classlib/atlmodule.h"
#include "classlib/basemodule.h"
#include "classlib/registrar.h"
#include "tests/host/program/testplugin/testplugin.h"

namespace {

CAtlClassObjectEntry g_objects[] = {
    OBJECT_ENTRY(CLSID_HostTestPlugin, CTestPlugin),
};
CAtlModule g_module(GUID_NULL, g_objects);

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    DisableThreadLibraryCalls(instance);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    return SUCCEEDED(g_module.GetInitResult());
}

STDAPI DllCanUnloadNow() {
    return g_module.DllCanUnloadNow();
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return g_module.DllGetClassObject(clsid, iid, out);
}

STDAPI DllRegisterServer() {
    return AtlUpdateRegistryFromResource(AtlBaseModule.GetModuleInstance(), IDR_TESTPLUGIN, true);
}

STDAPI DllUnregisterServer() {
    return AtlUpdateRegistryFromResource(AtlBaseModule.GetModuleInstance(), IDR_TESTPLUGIN, false);
}
