// SidebarHost.dll's module: the host classes' class objects, the four COM
// entry points and the registration of the classes from the DLL's own
// registry script.
#include <windows.h>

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
    return AtlUpdateRegistryFromResource(AtlBaseModule.GetModuleInstance(), IDR_SIDEBARHOST, true);
}

STDAPI DllUnregisterServer() {
    return AtlUpdateRegistryFromResource(AtlBaseModule.GetModuleInstance(), IDR_SIDEBARHOST, false);
}
