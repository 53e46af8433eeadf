// What a creatable class adds to its object root: its CLSID, its registry
// script and the creator that its class object calls.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "classlib/comobject.h"

// Makes a CComObject<T> and asks it for an interface. Aggregation is refused.
template <class T>
class CComCreator {
public:
    // E_POINTER for a NULL out pointer; CLASS_E_NOAGGREGATION with an outer
    // object; E_OUTOFMEMORY or FinalConstruct's failure when the object
    // cannot be made; an object that lacks `iid` is destroyed again and the
    // query's error answered.
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        CComObject<T>* object = nullptr;
        HRESULT hr = CComObject<T>::CreateInstance(&object);
        if (FAILED(hr)) return hr;
        object->AddRef();
        hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
};

template <class T, const CLSID* pclsid>
class CComCoClass {
public:
    using CreatorClass = CComCreator<T>;

    static const CLSID& GetObjectCLSID() noexcept { return *pclsid; }
    // No registry script unless the class declares one.
    static constexpr UINT GetRegistryResourceId() noexcept { return 0; }
};

// The class's registry script, a resource of type REGISTRY.
#define DECLARE_REGISTRY_RESOURCEID(id) \
    static constexpr UINT GetRegistryResourceId() noexcept { return (id); }
