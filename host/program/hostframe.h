// CHostFrame: the host's top-level window. On its left the panel of the
// plug-in, on its right the details pane of the selected entry. It owns
// the plug-in for the window's life: it makes it by CLSID and attaches it
// to the site once the panel exists (so the site can measure it), tells it
// when the panel is shown or resized, and detaches and releases it when the
// window goes, before the talk service closes.
#pragma once

#include <windows.h>

#include "classlib/comobject.h"
#include "classlib/windowimpl.h"
#include "host/program/detailspane.h"
#include "host/program/hostsite.h"
#include "host/program/modalanswerer.h"
#include "host/program/panelwindow.h"
#include "host/program/pluginhost.h"

class CHostFrame : public CWindowImpl<CHostFrame, CWindow, CFrameWinTraits>, public IPanelWindowEvents {
public:
    static constexpr int kDetailsWidth = 280;

    DECLARE_WND_CLASS(L"SidebarHostFrame")

    BEGIN_MSG_MAP(CHostFrame)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    CHostFrame() : m_panel(m_host, *this) {}
    ~CHostFrame() override;

    // Makes the window with a panel of width x height pixels, loads the
    // plug-in and attaches it. The window is shown when `show`.
    HRESULT Open(REFCLSID clsid, ITalkService* talk, bool dropSupport, int width, int height, const wchar_t* user,
                 bool show);
    // Detaches and releases the plug-in (also done when the window goes).
    void ClosePlugin() noexcept;

    CPluginHost& Host() noexcept { return m_host; }
    CPanelWindow& Panel() noexcept { return m_panel; }
    CDetailsPane& Details() noexcept { return m_details; }
    CModalAnswerer& Answerer() noexcept { return m_answerer; }
    // What the site reports of the panel's size; NULL before Open.
    IPanelMetrics* Metrics() noexcept { return m_pSite; }
    // Resizes the window so the panel gets width x height.
    void SetPanelSize(int width, int height);

    // *** IPanelWindowEvents ***
    void OnPanelSelectionChanged() override;
    void OnPanelTitleChanged() override;

private:
    LRESULT OnSize(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    LRESULT OnClose(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    LRESULT OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    void Layout();

    CPluginHost m_host;
    CPanelWindow m_panel;
    CDetailsPane m_details;
    CModalAnswerer m_answerer;
    CComObject<CHostSite>* m_pSite = nullptr;  // one reference held
    int m_panelWidth = 0;
    std::wstring m_user;
};
