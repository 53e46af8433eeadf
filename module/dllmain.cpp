// Dromlet.dll's entry points: the module object with the plug-in's class
// object, and the four COM exports, each forwarded to it.
#include <winsock2.h>  // before windows.h, for the engine under the plug-in
#include <windows.h>

#include "module/dromletmodule.h"
#include "panel/plugin.h"

namespace {

CAtlClassObjectEntry g_objects[] = {
    OBJECT_ENTRY(CLSID_Dromlet, CPlugin),
};
CDromletModule g_module(g_objects);

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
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
