// The entry points of an in-process COM server, written once: DllMain and
// the four exports, each forwarding to the DLL's CAtlDllModule
// (atldllmodule.h). In one source file of the DLL, at file scope:
//
//   namespace {
//   CAtlClassObjectEntry g_objects[] = {
//       OBJECT_ENTRY(CLSID_Foo, CFoo),
//   };
//   CAtlDllModule g_module(LIBID_FooLib, g_objects, IDR_FOO);
//   }  // namespace
//
//   DECLARE_DLL_EXPORTS(g_module)
//
// A DLL with more to do when it is loaded names a function of its own,
// `BOOL OnAttach(HINSTANCE)`, that runs at process attach once the module
// has accepted the load; FALSE from it refuses the load:
//
//   DECLARE_DLL_EXPORTS_ON_ATTACH(g_module, OnAttach)
//
// The module must outlive every call, so it is a global of the same file.
// Nothing here marks a function for export: the DLL's .def file lists the
// four exports (PRIVATE) under its own LIBRARY name, which also keeps their
// names undecorated.
#pragma once

#include <windows.h>

#include "classlib/atldllmodule.h"

namespace atl_dll {

using AttachHandler = BOOL (*)(HINSTANCE instance);

inline BOOL DllMain(CAtlDllModule& module, HINSTANCE instance, DWORD reason, AttachHandler onAttach) noexcept {
    if (!module.DllMain(instance, reason)) return FALSE;
    if (reason == DLL_PROCESS_ATTACH && onAttach) return onAttach(instance);
    return TRUE;
}

}  // namespace atl_dll

#define DECLARE_DLL_EXPORTS_ON_ATTACH(module, onAttach)                                      \
    extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) { \
        return atl_dll::DllMain(module, instance, reason, onAttach);                        \
    }                                                                                        \
    STDAPI DllCanUnloadNow() {                                                               \
        return (module).DllCanUnloadNow();                                                   \
    }                                                                                        \
    STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {                       \
        return (module).DllGetClassObject(clsid, iid, out);                                  \
    }                                                                                        \
    STDAPI DllRegisterServer() {                                                             \
        return (module).DllRegisterServer();                                                 \
    }                                                                                        \
    STDAPI DllUnregisterServer() {                                                           \
        return (module).DllUnregisterServer();                                               \
    }

#define DECLARE_DLL_EXPORTS(module) DECLARE_DLL_EXPORTS_ON_ATTACH(module, nullptr)
