// IObjectWithSite for a class with a COM map: keeps one reference on the
// site. A class that must act when its site changes defines
//   HRESULT OnSetSite(IUnknown* site);
// which SetSite calls after storing the site; its answer is SetSite's.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "classlib/comptr.h"

template <class T>
class IObjectWithSiteImpl : public IObjectWithSite {
public:
    // *** IObjectWithSite methods ***
    STDMETHOD(SetSite)(IUnknown* site) override {
        m_spUnkSite = site;
        return static_cast<T*>(this)->OnSetSite(site);
    }
    STDMETHOD(GetSite)(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!m_spUnkSite) return E_FAIL;
        return m_spUnkSite->QueryInterface(iid, out);
    }

    HRESULT OnSetSite(IUnknown* /*site*/) noexcept { return S_OK; }

protected:
    CComPtr<IUnknown> m_spUnkSite;
};
