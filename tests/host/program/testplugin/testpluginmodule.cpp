// HostTestPlugin.dll's module: the test plug-in's class object, the COM
// entry points and its registration from the DLL's registry script.
#include <windows.h>
#include <commctrl.h>

#include "classlib/atldllmodule.h"
#include "tests/host/program/testplugin/testplugin.h"

namespace {

CAtlClassObjectEntry g_objects[] = {
    OBJECT_ENTRY(CLSID_HostTestPlugin, CTestPlugin),
};
CAtlDllModule g_module(GUID_NULL, g_objects, IDR_TESTPLUGIN);

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
    }
    return g_module.DllMain(instance, reason);
}

STDAPI DllCanUnloadNow() {
    return g_module.DllCanUnloadNow();
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return g_module.DllGetClassObject(clsid, iid, out);
}

STDAPI DllRegisterServer() {
    return g_module.DllRegisterServer();
}

STDAPI DllUnregisterServer() {
    return g_module.DllUnregisterServer();
}
