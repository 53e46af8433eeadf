// CComObject<T>: makes a class with a COM map into a COM object that
// destroys itself at its last Release and holds one module lock while it
// lives. CComObjectCached<T> is the form for objects that the module keeps
// (class objects): the module's own reference locks nothing, each further
// reference locks the module once.
#pragma once

#include <windows.h>

#include <new>

#include "classlib/atlmodule.h"
#include "classlib/comobjectroot.h"

namespace atl_detail {
// Allocates and constructs an object, runs FinalConstruct, and destroys it
// again when that fails. The count is raised around FinalConstruct so that
// a reference taken and dropped there does not destroy the object under it.
template <class TObject>
HRESULT CreateObject(TObject** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    TObject* object = nullptr;
    try {
        object = new (std::nothrow) TObject();
    } catch (...) {
        object = nullptr;  // a member's constructor threw
    }
    if (!object) return E_OUTOFMEMORY;
    object->InternalAddRef();
    HRESULT hr = object->FinalConstruct();
    object->InternalRelease();
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    *out = object;
    return S_OK;
}
}  // namespace atl_detail

template <class Base>
class CComObject final : public Base {
public:
    CComObject() { AtlModuleLock(); }
    ~CComObject() {
        this->m_dwRef = CComObjectRoot::kTeardownRefCount;
        this->FinalRelease();
        AtlModuleUnlock();
    }

    // A new object with a count of 0: S_OK, E_POINTER for a NULL out
    // pointer, E_OUTOFMEMORY, or FinalConstruct's failure.
    static HRESULT CreateInstance(CComObject<Base>** out) noexcept { return atl_detail::CreateObject(out); }

    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG count = this->InternalRelease();
        if (count == 0) delete this;
        return count;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return this->InternalQueryInterface(iid, out); }
    template <class Q>
    HRESULT QueryInterface(Q** out) noexcept {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
    }
};

template <class Base>
class CComObjectCached final : public Base {
public:
    CComObjectCached() = default;
    ~CComObjectCached() {
        this->m_dwRef = CComObjectRoot::kTeardownRefCount;
        this->FinalRelease();
    }

    static HRESULT CreateInstance(CComObjectCached<Base>** out) noexcept { return atl_detail::CreateObject(out); }

    STDMETHOD_(ULONG, AddRef)() override {
        ULONG count = this->InternalAddRef();
        if (static_cast<LONG>(count) > 1) AtlModuleLock();
        return count;
    }
    STDMETHOD_(ULONG, Release)() override {
        ULONG count = this->InternalRelease();
        if (count == 0)
            delete this;
        else if (static_cast<LONG>(count) > 0)
            AtlModuleUnlock();
        return count;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return this->InternalQueryInterface(iid, out); }
};
