#include "classlib/commap.h"

HRESULT AtlInternalQueryInterface(void* object, const CComMapEntry* entries, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
        if (!entries->pfnInterface) return E_NOINTERFACE;  // a map must open with a plain entry
        IUnknown* identity = static_cast<IUnknown*>(entries->pfnInterface(object));
        identity->AddRef();
        *out = identity;
        return S_OK;
    }
    for (const CComMapEntry* entry = entries; entry->pfnInterface || entry->pfnQuery; ++entry) {
        if (entry->piid && *entry->piid != iid) continue;
        if (entry->pfnInterface) {
            IUnknown* found = static_cast<IUnknown*>(entry->pfnInterface(object));
            found->AddRef();
            *out = found;
            return S_OK;
        }
        return entry->pfnQuery(object, iid, out);
    }
    return E_NOINTERFACE;
}

HRESULT AtlAutoAggregate(IUnknown* outer, REFCLSID clsid, CComPtr<IUnknown>& inner, REFIID iid,
                         void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!inner) {
        HRESULT hr = CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IUnknown,
                                      reinterpret_cast<void**>(&inner));
        if (FAILED(hr)) return hr;
        if (!inner) return E_UNEXPECTED;
    }
    return inner->QueryInterface(iid, out);
}
