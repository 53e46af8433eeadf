// SidebarHost.dll's module: the host classes' class objects, the four COM
// entry points and the registration of the classes from the DLL's own
// registry script.
#include <windows.h>

#include "classlib/atldllmodule.h"
#include "classlib/dllexports.h"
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
CAtlDllModule g_module(GUID_NULL, g_objects, IDR_SIDEBARHOST);  // no type library

}  // namespace

DECLARE_DLL_EXPORTS(g_module)
