// The module object of a COM server: its lock count, its class objects and
// the LIBID of its type library. One lives in each image that serves COM
// classes, made by a load-time initialiser; the image's instance handles are
// AtlBaseModule's (basemodule.h).
//
// The lock count is the only state other threads may touch, so it changes
// atomically; making a class object is guarded by the module's lock.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>

#include "classlib/comcriticalsection.h"

// Makes an object of a class for IClassFactory::CreateInstance.
using AtlCreatorFunc = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

// One class that the module serves. The table is the module's to fill:
// pClassObject starts NULL and holds the class factory once it is asked for.
struct CAtlClassObjectEntry {
    const CLSID* pclsid;
    AtlCreatorFunc pfnCreateInstance;
    UINT nRegistryResourceId;  // the class's registry script, 0 for none
    IUnknown* pClassObject;
};

// An entry for a class built on CComCoClass (comcoclass.h).
#define OBJECT_ENTRY(clsid, x) {&(clsid), &x::CreatorClass::CreateInstance, x::GetRegistryResourceId(), nullptr}

class CAtlModule {
public:
    template <size_t N>
    CAtlModule(const GUID& libid, CAtlClassObjectEntry (&entries)[N]) noexcept : CAtlModule(libid, entries, N) {}
    CAtlModule(const GUID& libid, CAtlClassObjectEntry* entries, size_t count) noexcept;
    CAtlModule(const CAtlModule&) = delete;
    CAtlModule& operator=(const CAtlModule&) = delete;
    // Releases the class objects.
    virtual ~CAtlModule();

    // S_OK, or why the module could not be set up (its lock); DllMain then
    // refuses the load.
    HRESULT GetInitResult() const noexcept { return m_hrInit; }
    const GUID& GetLibId() const noexcept { return m_libid; }
    const CAtlClassObjectEntry* GetClassObjectEntries() const noexcept { return m_entries; }
    size_t GetClassObjectCount() const noexcept { return m_count; }

    // Each answers the new count.
    LONG Lock() noexcept { return InterlockedIncrement(&m_nLockCnt); }
    LONG Unlock() noexcept { return InterlockedDecrement(&m_nLockCnt); }
    LONG GetLockCount() const noexcept { return InterlockedCompareExchange(&m_nLockCnt, 0, 0); }

    // The class factory of `clsid` asked for `iid`: E_POINTER for a NULL out
    // pointer, CLASS_E_CLASSNOTAVAILABLE for a class the table lacks.
    HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept;
    // S_OK when nothing holds the module, else S_FALSE.
    HRESULT DllCanUnloadNow() const noexcept { return GetLockCount() == 0 ? S_OK : S_FALSE; }

private:
    HRESULT GetClassFactory(CAtlClassObjectEntry& entry, IUnknown** out) noexcept;

    const GUID m_libid;
    CAtlClassObjectEntry* const m_entries;
    const size_t m_count;
    mutable volatile LONG m_nLockCnt = 0;
    CComCriticalSection m_csObjMap;
    HRESULT m_hrInit = S_OK;
};

// The module of this image, or NULL while none exists.
CAtlModule* AtlGetModule() noexcept;
// Lock and unlock the module of this image, when there is one.
void AtlModuleLock() noexcept;
void AtlModuleUnlock() noexcept;
