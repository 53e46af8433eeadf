// CPanelWindow: the panel, where the plug-in's list is drawn and used.
//
// Each listed entry is drawn in the bounds the plug-in gave it (offset by
// the panel's margin): the item's own Draw first, and where it leaves the
// drawing to the host (E_NOTIMPL, or no IContentItemCallbacks), the
// standard drawing of CItemPainter. A click selects an entry, a double
// click opens it, Delete removes it (the item is asked first), and the
// right mouse button shows the entry's own menu or, off the entries or for
// an entry without one, the plug-in's panel menu. The panel is an OLE drop
// target that hands everything to the plug-in.
//
// The panel hears of every change of the plug-in's panel and entries
// through the host's change sink and redraws.
#pragma once

#include <windows.h>
#include <oleidl.h>

#include <string>

#include "classlib/comobject.h"
#include "classlib/comptr.h"
#include "classlib/windowimpl.h"
#include "host/hoststate.h"
#include "host/program/itempainter.h"
#include "host/program/pluginhost.h"

class CPanelChangeSink;

class IPanelWindowEvents {
public:
    virtual void OnPanelSelectionChanged() = 0;
    virtual void OnPanelTitleChanged() = 0;

protected:
    ~IPanelWindowEvents() = default;
};

class CPanelWindow : public CWindowImpl<CPanelWindow, CWindow, CControlWinTraits> {
public:
    // Blank pixels around the list; the site's metrics leave them out.
    static constexpr int kMargin = 2;
    // Posted by the change sink: the list changed.
    static constexpr UINT WM_PANEL_ITEMS = WM_APP + 0x20;

    DECLARE_WND_CLASS_EX(L"SidebarHostPanel", CS_DBLCLKS, COLOR_WINDOW)

    BEGIN_MSG_MAP(CPanelWindow)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_PRINTCLIENT, OnPrintClient)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDblClk)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_PANEL_ITEMS, OnPanelItems)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    // host and events: not owned, outlive the window.
    CPanelWindow(CPluginHost& host, IPanelWindowEvents& events) noexcept : m_host(host), m_events(events) {}
    ~CPanelWindow() override;

    // After the plug-in is attached: watch its panel, take drops (when
    // `drops`), and lay out for the first time.
    void Start(bool drops);
    // Before the plug-in is detached: stop watching and taking drops.
    void Stop() noexcept;

    // The selected entry's index, or -1.
    int GetSelected() const;
    void Select(int index);
    // The listed entry under a point of the client area, or -1.
    int HitTest(POINT client) const;
    // The middle of an entry (or of the panel for -1), in screen coordinates.
    POINT ScreenPointOf(int index) const;

    // The entry's menu (-1: the panel's); label: the entry to choose, or
    // NULL for the user to choose.
    HRESULT ShowMenu(int index, POINT screen, const std::wstring* label, std::wstring* chosen);
    // The item's or the panel's IContextMenu, as ShowMenu would use it.
    HRESULT GetMenu(int index, IContextMenu** menu) const;
    // The drop target that OLE calls for the panel; NULL before Start.
    IDropTarget* GetDropTarget() const noexcept { return m_spDropTarget; }

    void Paint(HDC hdc);
    HFONT GetFont() const noexcept { return m_painter.GetFont(); }

private:
    LRESULT OnPaint(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    LRESULT OnPrintClient(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    LRESULT OnSize(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    LRESULT OnLButtonDown(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/);
    LRESULT OnLButtonDblClk(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/);
    LRESULT OnContextMenu(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/);
    LRESULT OnKeyDown(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    LRESULT OnPanelItems(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    LRESULT OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);

    // Watches the panel and every listed entry; drops a selection that
    // is no longer listed.
    void Watch();
    RECT ItemRect(IUnknown* item) const;

    CPluginHost& m_host;
    IPanelWindowEvents& m_events;
    CItemPainter m_painter;
    CComObject<CPanelChangeSink>* m_pSink = nullptr;  // one reference held
    CComPtr<IDropTarget> m_spDropTarget;
    bool m_dropRegistered = false;
    CComPtr<IUnknown> m_spSelected;
};
