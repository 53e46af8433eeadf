#include "classlib/atlmodule.h"

#include "classlib/comclassfactory.h"
#include "classlib/comobject.h"

namespace {
CAtlModule* g_pModule = nullptr;
}  // namespace

CAtlModule* AtlGetModule() noexcept {
    return g_pModule;
}

void AtlModuleLock() noexcept {
    if (g_pModule) g_pModule->Lock();
}

void AtlModuleUnlock() noexcept {
    if (g_pModule) g_pModule->Unlock();
}

CAtlModule::CAtlModule(const GUID& libid, CAtlClassObjectEntry* entries, size_t count) noexcept
    : m_libid(libid), m_entries(entries), m_count(count) {
    m_hrInit = m_csObjMap.Init();
    g_pModule = this;
}

CAtlModule::~CAtlModule() {
    for (size_t i = 0; i < m_count; ++i) {
        if (IUnknown* factory = m_entries[i].pClassObject) {
            m_entries[i].pClassObject = nullptr;
            factory->Release();
        }
    }
    if (g_pModule == this) g_pModule = nullptr;
}

HRESULT CAtlModule::DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (FAILED(m_hrInit)) return m_hrInit;
    for (size_t i = 0; i < m_count; ++i) {
        if (*m_entries[i].pclsid != clsid) continue;
        CComPtr<IUnknown> factory;
        HRESULT hr = GetClassFactory(m_entries[i], &factory);
        if (FAILED(hr)) return hr;
        return factory->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The entry's class factory with a reference for the caller, made on the
// first request; the table keeps its own reference until the module goes.
HRESULT CAtlModule::GetClassFactory(CAtlClassObjectEntry& entry, IUnknown** out) noexcept {
    CComCritSecLock lock(m_csObjMap);
    if (!entry.pClassObject) {
        CComObjectCached<CComClassFactory>* factory = nullptr;
        HRESULT hr = CComObjectCached<CComClassFactory>::CreateInstance(&factory);
        if (FAILED(hr)) return hr;
        factory->SetCreator(entry.pfnCreateInstance);
        entry.pClassObject = factory->GetUnknown();
        entry.pClassObject->AddRef();  // the table's reference: no module lock
    }
    *out = entry.pClassObject;
    (*out)->AddRef();
    return S_OK;
}
