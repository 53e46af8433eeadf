#include "tests/classlib/innerserver.h"

#include <new>

namespace {

class CInner final : public IServiceProvider {
public:
    CInner(CInnerServer& server, IUnknown* outer) : m_server(server), m_outer(outer ? outer : &m_own), m_own(*this) {
        ++m_server.created;
        ++m_server.live;
        if (m_server.cacheOuter &&
            SUCCEEDED(m_outer->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&m_cached))))
            m_outer->Release();  // a cached outer pointer must not keep the outer alive
    }
    ~CInner() {
        if (m_cached) {
            m_outer->AddRef();
            m_cached->Release();
        }
        --m_server.live;
    }

    IUnknown* Own() { return &m_own; }

    // *** IUnknown methods *** (delegating)
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return m_outer->QueryInterface(iid, out); }
    STDMETHOD_(ULONG, AddRef)() override { return m_outer->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_outer->Release(); }
    // *** IServiceProvider methods ***
    STDMETHOD(QueryService)(REFGUID /*service*/, REFIID /*iid*/, void** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

private:
    // The inner object's own IUnknown, which its outer holds.
    class COwnUnknown : public IUnknown {
    public:
        explicit COwnUnknown(CInner& inner) : m_inner(inner) {}
        STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
            if (!out) return E_POINTER;
            *out = nullptr;
            if (iid == IID_IUnknown)
                *out = static_cast<IUnknown*>(this);
            else if (iid == IID_IServiceProvider)
                *out = static_cast<IServiceProvider*>(&m_inner);
            else
                return E_NOINTERFACE;
            static_cast<IUnknown*>(*out)->AddRef();
            return S_OK;
        }
        STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
        STDMETHOD_(ULONG, Release)() override {
            ULONG count = --m_refs;
            if (count == 0) delete &m_inner;
            return count;
        }

    private:
        CInner& m_inner;
        ULONG m_refs = 1;
    };

    CInnerServer& m_server;
    IUnknown* m_outer;
    COwnUnknown m_own;
    IOleWindow* m_cached = nullptr;
};

}  // namespace

HRESULT CInnerServer::Register() {
    return CoRegisterClassObject(CLSID_TestInner, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
}

void CInnerServer::Revoke() {
    if (m_cookie) CoRevokeClassObject(m_cookie);
    m_cookie = 0;
}

STDMETHODIMP CInnerServer::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
}

STDMETHODIMP CInnerServer::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ++requests;
    lastOuter = outer;
    if (refusals > 0) {
        --refusals;
        return refusal;
    }
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    CInner* inner = new (std::nothrow) CInner(*this, outer);
    if (!inner) return E_OUTOFMEMORY;
    IUnknown* own = inner->Own();
    HRESULT hr = own->QueryInterface(iid, out);
    own->Release();  // the creation's reference
    return hr;
}
