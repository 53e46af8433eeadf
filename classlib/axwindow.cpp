#include "classlib/axwindow.h"

#include "classlib/comptr.h"

HRESULT CAxWindow::Request(classlib_detail::CAxHostRequest& request) const noexcept {
    UINT message = classlib_detail::HostRequestMessage();
    if (!message || !::IsWindow(m_hWnd)) return E_INVALIDARG;
    if (!::SendMessageW(m_hWnd, message, 0, reinterpret_cast<LPARAM>(&request))) return E_INVALIDARG;
    return request.hr;
}

HRESULT CAxWindow::AttachControl(IUnknown* control, IUnknown** hostUnknown) noexcept {
    if (hostUnknown) *hostUnknown = nullptr;
    if (!control) return E_POINTER;
    IUnknown* host = nullptr;
    classlib_detail::CAxHostRequest request = {classlib_detail::CAxHostRequest::kAttach, control, &host, E_FAIL};
    HRESULT hr = Request(request);
    if (FAILED(hr)) {
        if (host) host->Release();
        return hr;
    }
    // The host's reference goes to the caller or is dropped here.
    CComPtr<IUnknown> held;
    held.Attach(host);
    if (hostUnknown) *hostUnknown = held.Detach();
    return S_OK;
}

HRESULT CAxWindow::Query(classlib_detail::CAxHostRequest::Kind kind, REFIID iid, void** out) const noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    CComPtr<IUnknown> object;
    classlib_detail::CAxHostRequest request = {kind, nullptr, &object, E_FAIL};
    HRESULT hr = Request(request);
    if (FAILED(hr)) return hr;
    if (!object) return E_FAIL;
    return object->QueryInterface(iid, out);
}

HRESULT CAxWindow::QueryHost(REFIID iid, void** out) const noexcept {
    return Query(classlib_detail::CAxHostRequest::kGetHost, iid, out);
}

HRESULT CAxWindow::QueryControl(REFIID iid, void** out) const noexcept {
    return Query(classlib_detail::CAxHostRequest::kGetControl, iid, out);
}
