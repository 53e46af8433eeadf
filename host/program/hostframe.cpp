#include "host/program/hostframe.h"

#include "classlib/combstr.h"

CHostFrame::~CHostFrame() {
    ClosePlugin();
    if (m_pSite) m_pSite->Release();
}

HRESULT CHostFrame::Open(REFCLSID clsid, ITalkService* talk, bool dropSupport, int width, int height,
                         const wchar_t* user, bool show) {
    m_user = user ? user : L"";
    m_panelWidth = width;
    HRESULT hr = CHostSite::Create(talk, dropSupport, &m_pSite);
    if (FAILED(hr)) return hr;
    hr = m_answerer.Create();
    if (FAILED(hr)) return hr;
    RECT rect = {0, 0, width + kDetailsWidth, height};
    AdjustWindowRectEx(&rect, GetWndStyle(0), FALSE, GetWndExStyle(0));
    OffsetRect(&rect, 40 - rect.left, 40 - rect.top);
    if (!Create(nullptr, rect, L"Sidebar")) return HRESULT_FROM_WIN32(GetLastError());
    if (!m_panel.Create(m_hWnd, RECT{0, 0, width, height}, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE))
        return HRESULT_FROM_WIN32(GetLastError());
    m_pSite->SetPanelWindow(m_panel, CPanelWindow::kMargin);
    hr = m_details.Create(m_hWnd, m_pSite, m_panel.GetFont());
    if (FAILED(hr)) return hr;
    Layout();

    hr = m_host.Load(clsid);
    if (FAILED(hr)) return hr;
    hr = m_host.Attach(m_pSite->GetUnknown());
    if (FAILED(hr)) return hr;
    if (show) {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow(m_hWnd);
    }
    // The panel is shown: the plug-in lays its list out for it.
    m_panel.Start(dropSupport);
    OnPanelTitleChanged();
    return S_OK;
}

void CHostFrame::ClosePlugin() noexcept {
    m_details.Clear();
    m_panel.Stop();
    m_host.Detach();
    if (m_pSite) m_pSite->Close();
}

void CHostFrame::Layout() {
    if (!m_panel.m_hWnd) return;
    RECT client;
    GetClientRect(&client);
    const int panelWidth = std::min<int>(m_panelWidth, client.right);
    m_panel.MoveWindow(0, 0, panelWidth, client.bottom, TRUE);
    m_details.Move(RECT{panelWidth + 4, 0, client.right, client.bottom});
}

void CHostFrame::SetPanelSize(int width, int height) {
    m_panelWidth = width;
    RECT rect = {0, 0, width + kDetailsWidth, height};
    AdjustWindowRectEx(&rect, GetWndStyle(0), FALSE, GetWndExStyle(0));
    SetWindowPos(nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER);
    Layout();
}

void CHostFrame::OnPanelSelectionChanged() {
    CComPtr<IUnknown> spItem;
    const int selected = m_panel.GetSelected();
    if (selected >= 0) m_host.GetItem(selected, &spItem);
    m_details.Show(spItem);
}

void CHostFrame::OnPanelTitleChanged() {
    std::wstring title = L"Sidebar";
    CComPtr<IHostPanelState> spState;
    CComBSTR panelTitle;
    if (SUCCEEDED(m_host.GetPanelState(&spState)) && SUCCEEDED(spState->GetTitle(&panelTitle)) && panelTitle.Length())
        title = std::wstring(panelTitle, panelTitle.Length()) + L" - Sidebar";
    if (!m_user.empty()) title += L" (" + m_user + L")";
    SetWindowText(title.c_str());
}

LRESULT CHostFrame::OnSize(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    Layout();
    return 0;
}

LRESULT CHostFrame::OnClose(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    DestroyWindow();
    return 0;
}

LRESULT CHostFrame::OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    ClosePlugin();
    PostQuitMessage(0);
    return 0;
}
