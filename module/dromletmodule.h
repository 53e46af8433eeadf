// CDromletModule: Dromlet.dll's module object. Besides the lock count and
// the class object of CPlugin (CAtlDllModule) it registers the plug-in
// with the sidebar host: DllRegisterServer writes the class's keys from
// registry script IDR_PLUGIN, then registers with the host; a failed
// script leaves no host registration, and a failed host registration
// (the host not installed) leaves the class registered and answers the
// host's error. DllUnregisterServer removes the host registration as far
// as it can and the class's keys in any case.
#pragma once

#include <windows.h>

#include <cstddef>

#include "classlib/atldllmodule.h"

class CDromletModule : public CAtlDllModule {
public:
    template <size_t N>
    explicit CDromletModule(CAtlClassObjectEntry (&entries)[N]) noexcept;

    HRESULT DllRegisterServer() noexcept;
    HRESULT DllUnregisterServer() noexcept;
};

#include "module/dromletinterfaces.h"
#include "resources/resource.h"

template <size_t N>
CDromletModule::CDromletModule(CAtlClassObjectEntry (&entries)[N]) noexcept
    : CAtlDllModule(LIBID_DromletLib, entries, IDR_PLUGIN) {}
