// IOleObject for a control class T built on CComControlBase: the client
// site, DoVerb's in-place and UI activation and show, Close, the extent and
// the advise connections. Monikers, data transfer and verbs lists are not
// supported.
#pragma once

#include <windows.h>
#include <oleidl.h>

template <class T>
class IOleObjectImpl : public IOleObject {
public:
    // *** IOleObject methods ***
    STDMETHOD(SetClientSite)(IOleClientSite* site) override { return Self()->IOleObject_SetClientSite(site); }
    STDMETHOD(GetClientSite)(IOleClientSite** site) override { return Self()->IOleObject_GetClientSite(site); }
    STDMETHOD(SetHostNames)(LPCOLESTR /*app*/, LPCOLESTR /*object*/) override { return S_OK; }
    STDMETHOD(Close)(DWORD saveOption) override { return Self()->IOleObject_Close(saveOption); }
    STDMETHOD(SetMoniker)(DWORD /*which*/, IMoniker* /*moniker*/) override { return E_NOTIMPL; }
    STDMETHOD(GetMoniker)(DWORD /*assign*/, DWORD /*which*/, IMoniker** moniker) override {
        if (moniker) *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(InitFromData)(IDataObject* /*data*/, BOOL /*creation*/, DWORD /*reserved*/) override {
        return E_NOTIMPL;
    }
    STDMETHOD(GetClipboardData)(DWORD /*reserved*/, IDataObject** data) override {
        if (data) *data = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(DoVerb)(LONG verb, LPMSG /*msg*/, IOleClientSite* activeSite, LONG /*index*/, HWND /*parent*/,
                      LPCRECT position) override {
        return Self()->IOleObject_DoVerb(verb, activeSite, position);
    }
    STDMETHOD(EnumVerbs)(IEnumOLEVERB** verbs) override {
        if (verbs) *verbs = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(Update)() override { return S_OK; }
    STDMETHOD(IsUpToDate)() override { return S_OK; }
    STDMETHOD(GetUserClassID)(CLSID* clsid) override {
        if (clsid) *clsid = CLSID_NULL;
        return E_NOTIMPL;
    }
    STDMETHOD(GetUserType)(DWORD /*form*/, LPOLESTR* userType) override {
        if (userType) *userType = nullptr;
        return OLE_S_USEREG;
    }
    STDMETHOD(SetExtent)(DWORD aspect, SIZEL* size) override { return Self()->IOleObject_SetExtent(aspect, size); }
    STDMETHOD(GetExtent)(DWORD aspect, SIZEL* size) override { return Self()->IOleObject_GetExtent(aspect, size); }
    STDMETHOD(Advise)(IAdviseSink* sink, DWORD* cookie) override { return Self()->IOleObject_Advise(sink, cookie); }
    STDMETHOD(Unadvise)(DWORD cookie) override { return Self()->IOleObject_Unadvise(cookie); }
    STDMETHOD(EnumAdvise)(IEnumSTATDATA** advises) override { return Self()->IOleObject_EnumAdvise(advises); }
    STDMETHOD(GetMiscStatus)(DWORD aspect, DWORD* status) override {
        return Self()->IOleObject_GetMiscStatus(aspect, status);
    }
    STDMETHOD(SetColorScheme)(LOGPALETTE* /*palette*/) override { return E_NOTIMPL; }

private:
    T* Self() noexcept { return static_cast<T*>(this); }
};
