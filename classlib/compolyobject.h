// CComPolyObject<T>: a COM object that is made either on its own or as the
// inner object of an aggregate, from the same class with a COM map.
//
// The class itself is held as a CComContainedObject, whose IUnknown goes to
// the controlling unknown: the outer object when there is one, else the
// CComPolyObject. The CComPolyObject's own IUnknown is the non-delegating
// one that an outer object keeps; it answers IUnknown with itself and every
// other IID from the class's map. So through any interface of the class,
// QueryInterface, AddRef and Release reach the outer object, and the outer's
// count is what keeps the aggregate alive; the inner's own count holds only
// the outer's reference to it.
//
// CComPolyCreator<T> is the creator for aggregatable classes (put
// DECLARE_POLY_AGGREGATABLE(T) in a CComCoClass): with an outer object only
// IUnknown may be asked for (CLASS_E_NOAGGREGATION otherwise, as COM wants).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <new>

#include "classlib/atlmodule.h"
#include "classlib/comobjectroot.h"

template <class Base>
class CComContainedObject final : public Base {
public:
    // controlling: not held, since it owns this object.
    explicit CComContainedObject(IUnknown* controlling) noexcept : m_pControllingUnknown(controlling) {}

    IUnknown* GetControllingUnknown() const noexcept { return m_pControllingUnknown; }

    STDMETHOD_(ULONG, AddRef)() override { return m_pControllingUnknown->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_pControllingUnknown->Release(); }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        return m_pControllingUnknown->QueryInterface(iid, out);
    }

private:
    IUnknown* const m_pControllingUnknown;
};

template <class Base>
class CComPolyObject final : public IUnknown {
public:
    // outer: the controlling unknown, NULL for an object on its own; not held.
    explicit CComPolyObject(IUnknown* outer) : m_contained(outer ? outer : this) { AtlModuleLock(); }
    ~CComPolyObject() {
        m_dwRef = CComObjectRoot::kTeardownRefCount;
        m_contained.FinalRelease();
        AtlModuleUnlock();
    }
    CComPolyObject(const CComPolyObject&) = delete;
    CComPolyObject& operator=(const CComPolyObject&) = delete;

    // A new object with a count of 0: S_OK, E_POINTER for a NULL out
    // pointer, E_OUTOFMEMORY, or FinalConstruct's failure.
    static HRESULT CreateInstance(IUnknown* outer, CComPolyObject<Base>** out) noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        CComPolyObject<Base>* object = nullptr;
        try {
            object = new (std::nothrow) CComPolyObject<Base>(outer);
        } catch (...) {
            object = nullptr;  // a member's constructor threw
        }
        if (!object) return E_OUTOFMEMORY;
        // Raised so that a reference taken and dropped in FinalConstruct
        // (on an object of its own) cannot destroy it.
        ++object->m_dwRef;
        HRESULT hr = object->m_contained.FinalConstruct();
        --object->m_dwRef;
        if (FAILED(hr)) {
            delete object;
            return hr;
        }
        *out = object;
        return S_OK;
    }

    // *** IUnknown methods *** (non-delegating)
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained.InternalQueryInterface(iid, out);
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++m_dwRef); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG count = static_cast<ULONG>(--m_dwRef);
        if (count == 0) delete this;
        return count;
    }

    CComContainedObject<Base> m_contained;

private:
    LONG m_dwRef = 0;
};

template <class T>
class CComPolyCreator {
public:
    // E_POINTER for a NULL out pointer; CLASS_E_NOAGGREGATION with an outer
    // object and any IID but IUnknown; E_OUTOFMEMORY or FinalConstruct's
    // failure when the object cannot be made; an object that lacks `iid` is
    // destroyed again and the query's error answered.
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        CComPolyObject<T>* object = nullptr;
        HRESULT hr = CComPolyObject<T>::CreateInstance(outer, &object);
        if (FAILED(hr)) return hr;
        object->AddRef();
        hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
};

// In a CComCoClass: the class may be made on its own or aggregated.
#define DECLARE_POLY_AGGREGATABLE(x) using CreatorClass = CComPolyCreator<x>;
