#include "classlib/axinplaceframe.h"

#include "classlib/comobject.h"

HRESULT CAxInPlaceFrame::Create(HWND window, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    CComObject<CAxInPlaceFrame>* frame = nullptr;
    HRESULT hr = CComObject<CAxInPlaceFrame>::CreateInstance(&frame);
    if (FAILED(hr)) return hr;
    frame->m_hWnd = window;
    CComPtr<IUnknown> hold(frame->GetUnknown());
    return hold->QueryInterface(iid, out);
}

STDMETHODIMP CAxInPlaceFrame::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
}

STDMETHODIMP CAxInPlaceFrame::GetBorder(LPRECT border) {
    if (!border) return E_POINTER;
    if (!::GetClientRect(m_hWnd, border)) return HRESULT_FROM_WIN32(::GetLastError());
    return S_OK;
}

STDMETHODIMP CAxInPlaceFrame::SetBorderSpace(LPCBORDERWIDTHS widths) {
    // No tools of the control's can be given room; asking for none is fine.
    if (!widths) return S_OK;
    bool none = widths->left == 0 && widths->top == 0 && widths->right == 0 && widths->bottom == 0;
    return none ? S_OK : OLE_E_INVALIDRECT;
}

STDMETHODIMP CAxInPlaceFrame::SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR /*name*/) {
    m_spActiveObject = active;
    return S_OK;
}
