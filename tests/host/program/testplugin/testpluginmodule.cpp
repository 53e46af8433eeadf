// HostTestPlugin.dll's module: the test plug-in's class object, the COM
// entry points and its registration from the DLL's registry script.
#include <windows.h>
#include <commctrl.h>

#include "classlib/atldllmodule.h"
#include "classlib/dllexports.h"
#include "tests/host/program/testplugin/testplugin.h"

namespace {

CAtlClassObjectEntry g_objects[] = {
    OBJECT_ENTRY(CLSID_HostTestPlugin, CTestPlugin),
};
CAtlDllModule g_module(GUID_NULL, g_objects, IDR_TESTPLUGIN);

// The share dialog holds a list view of the friends.
BOOL OnAttach(HINSTANCE /*instance*/) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    return TRUE;
}

}  // namespace

DECLARE_DLL_EXPORTS_ON_ATTACH(g_module, OnAttach)
