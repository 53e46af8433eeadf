#include "host/program/panelwindow.h"

#include <windowsx.h>

#include "host/program/menurunner.h"
#include "host/program/paneldroptarget.h"

// Tells the panel window of changes; lets go of it when the window goes.
class CPanelChangeSink : public CComObjectRoot, public IHostChangeSink {
public:
    BEGIN_COM_MAP(CPanelChangeSink)
        COM_INTERFACE_ENTRY(IHostChangeSink)
    END_COM_MAP()

    // *** IHostChangeSink methods ***
    STDMETHOD(OnHostChange)(IUnknown* /*source*/, ULONG what) override {
        if (!m_window) return S_OK;
        if (what & HOST_CHANGE_ITEMS) PostMessageW(m_window, CPanelWindow::WM_PANEL_ITEMS, 0, 0);
        if (what & HOST_CHANGE_TITLE) m_events->OnPanelTitleChanged();
        InvalidateRect(m_window, nullptr, TRUE);
        return S_OK;
    }

    HWND m_window = nullptr;
    IPanelWindowEvents* m_events = nullptr;
};

CPanelWindow::~CPanelWindow() {
    Stop();
}

void CPanelWindow::Start(bool drops) {
    if (!m_pSink && SUCCEEDED(CComObject<CPanelChangeSink>::CreateInstance(&m_pSink))) {
        m_pSink->AddRef();
        m_pSink->m_window = m_hWnd;
        m_pSink->m_events = &m_events;
    }
    Watch();
    CComPtr<IDropTarget> spPlugin;
    // A panel without drag and drop has no drop target at all.
    if (drops && SUCCEEDED(m_host.GetDropTarget(&spPlugin)) &&
        SUCCEEDED(CPanelDropTarget::Create(spPlugin, &m_spDropTarget)))
        m_dropRegistered = SUCCEEDED(RegisterDragDrop(m_hWnd, m_spDropTarget));
    m_host.Notify(PLUGIN_NOTIFY_LAYOUT);
    Invalidate();
}

void CPanelWindow::Stop() noexcept {
    if (m_dropRegistered && m_hWnd) RevokeDragDrop(m_hWnd);
    m_dropRegistered = false;
    if (m_spDropTarget) static_cast<CPanelDropTarget*>(m_spDropTarget.p)->Close();
    m_spDropTarget.Release();
    CComPtr<IHostPanelState> spState;
    if (SUCCEEDED(m_host.GetPanelState(&spState))) spState->SetChangeSink(nullptr);
    if (m_pSink) {
        m_pSink->m_window = nullptr;
        m_pSink->Release();
        m_pSink = nullptr;
    }
    m_spSelected.Release();
}

void CPanelWindow::Watch() {
    if (!m_pSink) return;
    CComPtr<IHostPanelState> spState;
    if (SUCCEEDED(m_host.GetPanelState(&spState))) spState->SetChangeSink(m_pSink);
    const int count = m_host.GetItemCount();
    for (int i = 0; i < count; ++i) {
        CComPtr<IUnknown> spItem;
        CComPtr<IHostContentItemState> spItemState;
        if (SUCCEEDED(m_host.GetItem(i, &spItem)) &&
            SUCCEEDED(spItem->QueryInterface(IID_IHostContentItemState, reinterpret_cast<void**>(&spItemState))))
            spItemState->SetChangeSink(m_pSink);
    }
    if (m_spSelected && m_host.FindItem(m_spSelected) < 0) {
        m_spSelected.Release();
        m_events.OnPanelSelectionChanged();
    }
}

RECT CPanelWindow::ItemRect(IUnknown* item) const {
    RECT bounds = {};
    if (FAILED(CPluginHost::GetItemBounds(item, bounds))) return RECT{};
    OffsetRect(&bounds, kMargin, kMargin);
    return bounds;
}

int CPanelWindow::GetSelected() const {
    return m_host.FindItem(m_spSelected);
}

void CPanelWindow::Select(int index) {
    CComPtr<IUnknown> spItem;
    if (index >= 0) m_host.GetItem(index, &spItem);
    if (spItem == m_spSelected) return;
    m_spSelected = spItem;
    Invalidate();
    m_events.OnPanelSelectionChanged();
}

int CPanelWindow::HitTest(POINT client) const {
    const int count = m_host.GetItemCount();
    for (int i = 0; i < count; ++i) {
        CComPtr<IUnknown> spItem;
        if (FAILED(m_host.GetItem(i, &spItem))) continue;
        RECT rect = ItemRect(spItem);
        if (!IsRectEmpty(&rect) && PtInRect(&rect, client)) return i;
    }
    return -1;
}

POINT CPanelWindow::ScreenPointOf(int index) const {
    RECT rect = {};
    CComPtr<IUnknown> spItem;
    if (index >= 0 && SUCCEEDED(m_host.GetItem(index, &spItem))) rect = ItemRect(spItem);
    if (IsRectEmpty(&rect)) GetClientRect(&rect);
    POINT point = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ::ClientToScreen(m_hWnd, &point);
    return point;
}

HRESULT CPanelWindow::GetMenu(int index, IContextMenu** menu) const {
    if (index >= 0) {
        CComPtr<IUnknown> spItem;
        HRESULT hr = m_host.GetItem(index, &spItem);
        if (FAILED(hr)) return hr;
        if (SUCCEEDED(spItem->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(menu)))) return S_OK;
    }
    return m_host.GetPanelMenu(menu);
}

HRESULT CPanelWindow::ShowMenu(int index, POINT screen, const std::wstring* label, std::wstring* chosen) {
    CComPtr<IContextMenu> spMenu;
    HRESULT hr = GetMenu(index, &spMenu);
    if (FAILED(hr)) return hr;
    return CMenuRunner::Run(spMenu, m_hWnd, screen, label, chosen);
}

void CPanelWindow::Paint(HDC hdc) {
    RECT client;
    GetClientRect(&client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_WINDOW));
    const int count = m_host.GetItemCount();
    for (int i = 0; i < count; ++i) {
        CComPtr<IUnknown> spItem;
        if (FAILED(m_host.GetItem(i, &spItem))) continue;
        RECT rect = ItemRect(spItem);
        if (IsRectEmpty(&rect)) continue;
        const bool selected = spItem == m_spSelected;
        // The item draws itself with the host's font and a clear background.
        const int saved = SaveDC(hdc);
        SelectObject(hdc, m_painter.GetFont());
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
        HRESULT hr = E_NOTIMPL;
        CComPtr<IContentItemCallbacks> spCallbacks;
        if (SUCCEEDED(spItem->QueryInterface(IID_IContentItemCallbacks, reinterpret_cast<void**>(&spCallbacks)))) {
            if (selected) FillRect(hdc, &rect, GetSysColorBrush(COLOR_HIGHLIGHT));
            hr = spCallbacks->Draw(selected ? 1 : 0, hdc, &rect);
        }
        RestoreDC(hdc, saved);
        if (hr == E_NOTIMPL) m_painter.Draw(hdc, rect, spItem, selected);
    }
}

LRESULT CPanelWindow::OnPaint(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    PAINTSTRUCT paint;
    HDC hdc = ::BeginPaint(m_hWnd, &paint);
    if (hdc) Paint(hdc);
    ::EndPaint(m_hWnd, &paint);
    return 0;
}

LRESULT CPanelWindow::OnPrintClient(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    Paint(reinterpret_cast<HDC>(wParam));
    return 0;
}

LRESULT CPanelWindow::OnSize(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    if (m_host.IsAttached()) m_host.Notify(PLUGIN_NOTIFY_LAYOUT);
    Invalidate();
    return 0;
}

LRESULT CPanelWindow::OnLButtonDown(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/) {
    SetFocus();
    Select(HitTest({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
    return 0;
}

LRESULT CPanelWindow::OnLButtonDblClk(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/) {
    const int index = HitTest({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    if (index >= 0) m_host.OpenItem(index);
    return 0;
}

LRESULT CPanelWindow::OnContextMenu(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/) {
    POINT screen = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    int index;
    if (screen.x == -1 && screen.y == -1) {  // from the keyboard: the selection
        index = GetSelected();
        screen = ScreenPointOf(index);
    } else {
        POINT client = screen;
        ::ScreenToClient(m_hWnd, &client);
        index = HitTest(client);
        Select(index);
    }
    ShowMenu(index, screen, nullptr, nullptr);
    return 0;
}

LRESULT CPanelWindow::OnKeyDown(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    const int selected = GetSelected();
    if (wParam == VK_DELETE && selected >= 0) m_host.RemoveItem(selected);
    if (wParam == VK_RETURN && selected >= 0) m_host.OpenItem(selected);
    return 0;
}

LRESULT CPanelWindow::OnPanelItems(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    Watch();
    Invalidate();
    return 0;
}

LRESULT CPanelWindow::OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled) {
    Stop();
    bHandled = FALSE;
    return 0;
}
