#include "host/program/detailspane.h"

#include "classlib/axwindow.h"
#include "classlib/axwinambientdispatch.h"
#include "classlib/combstr.h"
#include "module/hostinterfaces.h"

namespace {
constexpr int kCaptionHeight = 20;
}  // namespace

HRESULT CDetailsPane::Create(HWND parent, IDispatch* ambient, HFONT font) {
    if (!AtlAxWinInit()) return HRESULT_FROM_WIN32(GetLastError());
    m_parent = parent;
    m_spAmbient = ambient;
    m_caption = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 0, 0,
                                0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!m_caption) return HRESULT_FROM_WIN32(GetLastError());
    SendMessageW(m_caption, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return S_OK;
}

void CDetailsPane::Move(const RECT& area) {
    m_area = area;
    if (m_caption)
        MoveWindow(m_caption, area.left, area.top, area.right - area.left, kCaptionHeight, TRUE);
    if (m_host)
        MoveWindow(m_host, area.left, area.top + kCaptionHeight, area.right - area.left,
                   area.bottom - area.top - kCaptionHeight, TRUE);
}

void CDetailsPane::Clear() noexcept {
    if (m_host) DestroyWindow(m_host);
    m_host = nullptr;
    m_title.clear();
    if (m_caption) SetWindowTextW(m_caption, L"");
}

HRESULT CDetailsPane::Show(IUnknown* item) {
    Clear();
    if (!item) return S_FALSE;
    CComPtr<IContentItemCallbacks> spCallbacks;
    if (FAILED(item->QueryInterface(IID_IContentItemCallbacks, reinterpret_cast<void**>(&spCallbacks))))
        return S_FALSE;
    CComBSTR title;
    int flags = 0;
    CComPtr<IUnknown> spView;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    HRESULT hr = spCallbacks->CreateDetailsView(&title, &flags, &spView, &cancel);
    if (hr == E_NOTIMPL) return S_FALSE;
    if (FAILED(hr)) return hr;
    if (!spView || cancel != VARIANT_FALSE) return S_FALSE;
    CComPtr<IDetailsViewFlags> spFlags;
    if (SUCCEEDED(spView->QueryInterface(IID_IDetailsViewFlags, reinterpret_cast<void**>(&spFlags)))) {
        hr = spFlags->SetFlags(&flags);
        if (FAILED(hr)) return hr;
    }
    CAxWindow host;
    const RECT& a = m_area;
    RECT rect = {a.left, a.top + kCaptionHeight, a.right, a.bottom};
    if (!host.Create(m_parent, rect, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP))
        return HRESULT_FROM_WIN32(GetLastError());
    m_host = host;
    // Ambient properties first, so the view reads the panel's at activation.
    CComPtr<IAxWinAmbientDispatchEx> spAmbientEx;
    if (SUCCEEDED(host.QueryHost(&spAmbientEx)) && m_spAmbient) spAmbientEx->SetAmbientDispatch(m_spAmbient);
    CComPtr<IUnknown> spContainer;
    hr = host.AttachControl(spView, &spContainer);
    if (FAILED(hr)) {
        Clear();
        return hr;
    }
    if (title && title.Length()) {
        m_title.assign(title, title.Length());
    } else {
        CComPtr<IContentItem> spContent;
        CComBSTR heading;
        if (SUCCEEDED(item->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&spContent))) &&
            SUCCEEDED(spContent->GetHeading(&heading)) && heading)
            m_title.assign(heading, heading.Length());
    }
    SetWindowTextW(m_caption, m_title.c_str());
    return S_OK;
}
