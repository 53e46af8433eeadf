// Dromlet.dll's entry points: the module object with the plug-in's class
// object, and the four COM exports, each forwarded to it.
#include <winsock2.h>  // before windows.h, for the engine under the plug-in
#include <windows.h>

#include "classlib/dllexports.h"
#include "module/dromletmodule.h"
#include "panel/plugin.h"

namespace {

CAtlClassObjectEntry g_objects[] = {
    OBJECT_ENTRY(CLSID_Dromlet, CPlugin),
};
CDromletModule g_module(g_objects);

}  // namespace

DECLARE_DLL_EXPORTS(g_module)
