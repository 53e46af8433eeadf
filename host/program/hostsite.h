// CHostSite: the site the host gives its plug-in through IObjectWithSite.
// It offers the talk service through IServiceProvider (SID_TalkService),
// the panel's size through IPanelMetrics, IDropSupport while the panel takes
// drag and drop, and the ambient properties of the panel through IDispatch
// (font, background and text colours, user mode), which the host also hands
// to the details views it shows.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "classlib/comobject.h"
#include "classlib/comptr.h"
#include "module/hostinterfaces.h"

class CHostSite : public CComObjectRoot, public IServiceProvider, public IPanelMetrics, public IDispatch {
public:
    BEGIN_COM_MAP(CHostSite)
        COM_INTERFACE_ENTRY(IServiceProvider)
        COM_INTERFACE_ENTRY(IPanelMetrics)
        COM_INTERFACE_ENTRY(IDispatch)
        {&IID_IDropSupport, nullptr, &CHostSite::QueryDropSupport},
    END_COM_MAP()

    // A new site with one reference for the caller. talk may be NULL (no
    // talk service is offered then); panel: the window whose client area
    // the metrics report, less its margin, not owned.
    static HRESULT Create(ITalkService* talk, bool dropSupport, CComObject<CHostSite>** out);

    void SetPanelWindow(HWND panel, int margin) noexcept {
        m_panel = panel;
        m_margin = margin;
    }
    // Drops the talk service, so that a plug-in that keeps its site cannot
    // keep the host's relay alive.
    void Close() noexcept { m_spTalk.Release(); }

    // *** IServiceProvider methods ***
    STDMETHOD(QueryService)(REFGUID service, REFIID iid, void** out) override;

    // *** IPanelMetrics methods ***
    STDMETHOD(GetWidth)(int* width) override;
    STDMETHOD(GetHeight)(int* height) override;

    // *** IDispatch methods ***
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHOD(Invoke)(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) override;

private:
    static HRESULT QueryDropSupport(void* object, REFIID iid, void** out) noexcept;
    HRESULT GetFont(IFontDisp** font);
    RECT PanelArea() const noexcept;

    CComPtr<ITalkService> m_spTalk;
    bool m_dropSupport = false;
    HWND m_panel = nullptr;
    int m_margin = 0;
    CComPtr<IFontDisp> m_spFont;
};
