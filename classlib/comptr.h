// CComPtr and CComQIPtr: interface pointers that hold one reference each.
// Taking the address of a smart pointer (for an out argument) releases what
// it held first, so an out argument can never leak a reference.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <memory>
#include <utility>

template <class T>
class CComPtr {
public:
    CComPtr() noexcept = default;
    CComPtr(T* p) noexcept : p(p) { if (p) p->AddRef(); }
    CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(other.Detach()) {}
    ~CComPtr() { Release(); }

    CComPtr& operator=(T* other) noexcept {
        if (other) other->AddRef();
        Attach(other);
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }
    CComPtr& operator=(CComPtr&& other) noexcept {
        if (this != std::addressof(other)) Attach(other.Detach());
        return *this;
    }

    operator T*() const noexcept { return p; }
    T* operator->() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    T** operator&() noexcept {
        Release();
        return &p;
    }
    bool operator!() const noexcept { return p == nullptr; }

    // Takes over a reference that the caller owned.
    void Attach(T* other) noexcept {
        T* old = p;
        p = other;
        if (old) old->Release();
    }
    // Hands the reference to the caller.
    T* Detach() noexcept { return std::exchange(p, nullptr); }
    void Release() noexcept {
        if (T* old = std::exchange(p, nullptr)) old->Release();
    }
    // A new reference for the caller; E_POINTER for a NULL out pointer.
    HRESULT CopyTo(T** out) const noexcept {
        if (!out) return E_POINTER;
        *out = p;
        if (p) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!p) return E_POINTER;
        return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
    }
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept {
        Release();
        return ::CoCreateInstance(clsid, outer, context, __uuidof(T), reinterpret_cast<void**>(&p));
    }
    // Whether both point to one COM object (compared by their IUnknown).
    bool IsEqualObject(IUnknown* other) const noexcept {
        if (!p && !other) return true;
        if (!p || !other) return false;
        IUnknown* mine = nullptr;
        IUnknown* theirs = nullptr;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&mine));
        other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&theirs));
        bool same = mine && mine == theirs;
        if (mine) mine->Release();
        if (theirs) theirs->Release();
        return same;
    }

    T* p = nullptr;
};

namespace atl_detail {
// The interface `iid` of `other` with one new reference, or NULL.
template <class T>
T* QueryFrom(IUnknown* other, REFIID iid) noexcept {
    T* found = nullptr;
    if (other) other->QueryInterface(iid, reinterpret_cast<void**>(&found));
    return found;
}
}  // namespace atl_detail

// A CComPtr that fills itself by QueryInterface from any interface pointer.
template <class T, const IID* piid = &__uuidof(T)>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept = default;
    CComQIPtr(T* other) noexcept : CComPtr<T>(other) {}
    CComQIPtr(IUnknown* other) noexcept { Query(other); }
    CComQIPtr(const CComQIPtr& other) noexcept : CComPtr<T>(other.p) {}
    CComQIPtr& operator=(const CComQIPtr& other) noexcept {
        CComPtr<T>::operator=(other.p);
        return *this;
    }
    CComQIPtr& operator=(IUnknown* other) noexcept {
        Query(other);
        return *this;
    }

private:
    void Query(IUnknown* other) noexcept { this->Attach(atl_detail::QueryFrom<T>(other, *piid)); }
};

// IUnknown itself: the query gives the object's identity.
template <>
class CComQIPtr<IUnknown, &__uuidof(IUnknown)> : public CComPtr<IUnknown> {
public:
    CComQIPtr() noexcept = default;
    CComQIPtr(IUnknown* other) noexcept { Query(other); }
    CComQIPtr& operator=(IUnknown* other) noexcept {
        Query(other);
        return *this;
    }

private:
    void Query(IUnknown* other) noexcept { Attach(atl_detail::QueryFrom<IUnknown>(other, IID_IUnknown)); }
};
