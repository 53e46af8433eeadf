#include "classlib/comcontrolbase.h"

#include <utility>

#include "classlib/comvariant.h"

namespace {

// The extent a control has before its container sets one: 2 x 2 cm.
constexpr LONG kDefaultExtent = 2000;

bool IsButtonDown(UINT msg) noexcept {
    return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_LBUTTONDBLCLK ||
           msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
}

}  // namespace

CComControlBase::CComControlBase(HWND& controlWindow) noexcept : m_hWndCD(controlWindow) {
    m_sizeExtent.cx = kDefaultExtent;
    m_sizeExtent.cy = kDefaultExtent;
}

HRESULT CComControlBase::OnDrawAdvanced(ATL_DRAWINFO& di) {
    int saved = ::SaveDC(di.hdcDraw);
    HRESULT hr = OnDraw(di);
    if (saved) ::RestoreDC(di.hdcDraw, saved);
    return hr;
}

// *** Activation ***

HRESULT CComControlBase::InPlaceActivate(LONG verb, const RECT* /*position*/) {
    if (!m_spClientSite) return E_UNEXPECTED;
    if (!m_bInPlaceActive) {
        CComQIPtr<IOleInPlaceSite> site(m_spClientSite);
        if (!site) return E_NOINTERFACE;
        HRESULT hr = site->CanInPlaceActivate();
        if (FAILED(hr)) return hr;
        if (hr != S_OK) return E_FAIL;

        CComQIPtr<IOleInPlaceSiteEx> siteEx(site);
        CComQIPtr<IOleInPlaceSiteWindowless> siteWindowless(site);
        m_bWndLess = !m_bWindowOnly && siteWindowless && siteWindowless->CanWindowlessActivate() == S_OK;
        BOOL noRedraw = FALSE;
        hr = siteEx ? siteEx->OnInPlaceActivateEx(&noRedraw, m_bWndLess ? ACTIVATE_WINDOWLESS : 0)
                    : site->OnInPlaceActivate();
        if (FAILED(hr)) {
            m_bWndLess = false;
            return hr;
        }
        m_spInPlaceSite = site;
        m_spInPlaceSiteEx = siteEx;
        if (m_bWndLess) m_spInPlaceSiteWindowless = siteWindowless;
        m_bInPlaceActive = true;

        RECT pos = {}, clip = {};
        OLEINPLACEFRAMEINFO frameInfo = {};
        frameInfo.cb = sizeof(frameInfo);
        hr = site->GetWindowContext(&m_spInPlaceFrame, &m_spInPlaceUIWindow, &pos, &clip, &frameInfo);
        if (SUCCEEDED(hr) && !m_bWndLess) {
            HWND parent = nullptr;
            hr = site->GetWindow(&parent);
            if (SUCCEEDED(hr)) {
                if (m_hWndCD && ::IsWindow(m_hWndCD)) ::SetParent(m_hWndCD, parent);
                else if (!CreateControlWindow(parent, pos)) hr = E_FAIL;
            }
        }
        if (FAILED(hr)) {
            IOleInPlaceObject_InPlaceDeactivate();
            return hr;
        }
        // Through the object, so that a class's own SetObjectRects runs.
        CComPtr<IOleInPlaceObject> inPlace;
        if (SUCCEEDED(ControlQueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))))
            inPlace->SetObjectRects(&pos, &clip);
        else
            IOleInPlaceObject_SetObjectRects(&pos, &clip);
    }
    if (!m_bWndLess && m_hWndCD) ::ShowWindow(m_hWndCD, SW_SHOW);
    if ((verb == OLEIVERB_PRIMARY || verb == OLEIVERB_UIACTIVATE) && !m_bUIActive) return UIActivate();
    return S_OK;
}

HRESULT CComControlBase::UIActivate() noexcept {
    if (!m_spInPlaceSite) return E_UNEXPECTED;
    if (m_spInPlaceSiteEx && m_spInPlaceSiteEx->RequestUIActivate() != S_OK) return S_OK;
    CComPtr<IOleInPlaceSite> site = m_spInPlaceSite;
    m_bUIActive = true;
    HRESULT hr = site->OnUIActivate();
    if (FAILED(hr)) {
        m_bUIActive = false;
        return hr;
    }
    if (m_bWndLess) {
        if (m_spInPlaceSiteWindowless) m_spInPlaceSiteWindowless->SetFocus(TRUE);
    } else if (m_hWndCD) {
        HWND focus = ::GetFocus();
        if (focus != m_hWndCD && !::IsChild(m_hWndCD, focus)) ::SetFocus(m_hWndCD);
    }
    CComPtr<IOleInPlaceActiveObject> active;
    ControlQueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active));
    if (m_spInPlaceFrame) {
        m_spInPlaceFrame->SetActiveObject(active, nullptr);
        m_spInPlaceFrame->SetBorderSpace(nullptr);
    }
    if (m_spInPlaceUIWindow) {
        m_spInPlaceUIWindow->SetActiveObject(active, nullptr);
        m_spInPlaceUIWindow->SetBorderSpace(nullptr);
    }
    return S_OK;
}

HRESULT CComControlBase::IOleInPlaceObject_UIDeactivate() noexcept {
    if (!m_bUIActive) return S_OK;
    m_bUIActive = false;
    if (m_spInPlaceFrame) m_spInPlaceFrame->SetActiveObject(nullptr, nullptr);
    if (m_spInPlaceUIWindow) m_spInPlaceUIWindow->SetActiveObject(nullptr, nullptr);
    if (m_bWndLess && m_spInPlaceSiteWindowless && m_spInPlaceSiteWindowless->GetFocus() == S_OK)
        m_spInPlaceSiteWindowless->SetFocus(FALSE);
    if (CComPtr<IOleInPlaceSite> site = m_spInPlaceSite) site->OnUIDeactivate(FALSE);
    return S_OK;
}

HRESULT CComControlBase::IOleInPlaceObject_InPlaceDeactivate() noexcept {
    if (!m_bInPlaceActive) return S_OK;
    IOleInPlaceObject_UIDeactivate();
    m_bInPlaceActive = false;
    if (!m_bWndLess && m_hWndCD && ::IsWindow(m_hWndCD)) ::DestroyWindow(m_hWndCD);
    m_spInPlaceFrame.Release();
    m_spInPlaceUIWindow.Release();
    CComPtr<IOleInPlaceSite> site = std::move(m_spInPlaceSite);
    CComPtr<IOleInPlaceSiteEx> siteEx = std::move(m_spInPlaceSiteEx);
    m_spInPlaceSiteWindowless.Release();
    m_bWndLess = false;
    if (siteEx) siteEx->OnInPlaceDeactivateEx(TRUE);
    else if (site) site->OnInPlaceDeactivate();
    return S_OK;
}

HRESULT CComControlBase::IOleInPlaceObject_SetObjectRects(const RECT* position, const RECT* clip) noexcept {
    if (!position || !clip) return E_POINTER;
    m_rcPos = *position;
    if (m_bWndLess || !m_hWndCD) return S_OK;

    // The part outside the clip rectangle is cut off by a window region.
    RECT visible;
    if (!::IntersectRect(&visible, position, clip)) ::SetRectEmpty(&visible);
    if (!::EqualRect(&visible, position)) {
        ::OffsetRect(&visible, -position->left, -position->top);
        HRGN region = ::CreateRectRgnIndirect(&visible);
        if (region && ::SetWindowRgn(m_hWndCD, region, TRUE)) m_bRegionSet = true;
        else if (region) ::DeleteObject(region);
    } else if (m_bRegionSet) {
        ::SetWindowRgn(m_hWndCD, nullptr, TRUE);
        m_bRegionSet = false;
    }
    ::SetWindowPos(m_hWndCD, nullptr, position->left, position->top, position->right - position->left,
                   position->bottom - position->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CComControlBase::IOleInPlaceObjectWindowless_OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam,
                                                                     LRESULT* result) noexcept {
    if (!result) return E_POINTER;
    *result = 0;
    if (!m_bInPlaceActive || !m_bWndLess) return E_UNEXPECTED;
    // What WM_MOUSEACTIVATE does for a windowed control.
    if (IsButtonDown(msg) && !m_bUIActive) InPlaceActivate(OLEIVERB_UIACTIVATE);
    HWND container = GetContainerWindow();
    LRESULT answer = 0;
    BOOL handled = ProcessControlMessage(container, msg, wParam, lParam, answer);
    *result = answer;
    return handled ? S_OK : S_FALSE;
}

HWND CComControlBase::GetContainerWindow() const noexcept {
    HWND container = nullptr;
    if (m_spInPlaceSite) m_spInPlaceSite->GetWindow(&container);
    return container;
}

HRESULT CComControlBase::IOleWindow_GetWindow(HWND* window) noexcept {
    if (!window) return E_POINTER;
    *window = m_bWndLess ? nullptr : m_hWndCD;
    return *window ? S_OK : E_FAIL;
}

HRESULT CComControlBase::IOleInPlaceActiveObject_TranslateAccelerator(MSG* msg) noexcept {
    if (!msg) return E_POINTER;
    return OnTranslateAccelerator(msg);
}

// *** IOleObject ***

HRESULT CComControlBase::IOleObject_SetClientSite(IOleClientSite* site) noexcept {
    m_spClientSite = site;
    return S_OK;
}

HRESULT CComControlBase::IOleObject_GetClientSite(IOleClientSite** site) noexcept {
    return m_spClientSite.CopyTo(site);
}

HRESULT CComControlBase::IOleObject_Close(DWORD /*saveOption*/) noexcept {
    IOleInPlaceObject_InPlaceDeactivate();
    if (CComPtr<IOleAdviseHolder> holder = m_spOleAdviseHolder) holder->SendOnClose();
    return S_OK;
}

HRESULT CComControlBase::IOleObject_DoVerb(LONG verb, IOleClientSite* activeSite, const RECT* position) noexcept {
    if (!m_spClientSite && activeSite) m_spClientSite = activeSite;
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
        return InPlaceActivate(verb, position);
    case OLEIVERB_HIDE:
        IOleInPlaceObject_UIDeactivate();
        if (m_hWndCD) ::ShowWindow(m_hWndCD, SW_HIDE);
        return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
        return S_OK;
    case OLEIVERB_OPEN:
    case OLEIVERB_PROPERTIES:
        return OLEOBJ_S_CANNOT_DOVERB_NOW;
    default:
        return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

HRESULT CComControlBase::IOleObject_SetExtent(DWORD aspect, SIZEL* size) noexcept {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    m_sizeExtent = *size;
    return S_OK;
}

HRESULT CComControlBase::IOleObject_GetExtent(DWORD aspect, SIZEL* size) noexcept {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    *size = m_sizeExtent;
    return S_OK;
}

HRESULT CComControlBase::IOleObject_Advise(IAdviseSink* sink, DWORD* cookie) noexcept {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!m_spOleAdviseHolder) {
        HRESULT hr = ::CreateOleAdviseHolder(&m_spOleAdviseHolder);
        if (FAILED(hr)) return hr;
    }
    return m_spOleAdviseHolder->Advise(sink, cookie);
}

HRESULT CComControlBase::IOleObject_Unadvise(DWORD cookie) noexcept {
    if (!m_spOleAdviseHolder) return OLE_E_NOCONNECTION;
    return m_spOleAdviseHolder->Unadvise(cookie);
}

HRESULT CComControlBase::IOleObject_EnumAdvise(IEnumSTATDATA** advises) noexcept {
    if (!advises) return E_POINTER;
    *advises = nullptr;
    if (!m_spOleAdviseHolder) return E_FAIL;
    return m_spOleAdviseHolder->EnumAdvise(advises);
}

HRESULT CComControlBase::IOleObject_GetMiscStatus(DWORD /*aspect*/, DWORD* status) noexcept {
    if (!status) return E_POINTER;
    *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
}

// *** IViewObject ***

HRESULT CComControlBase::IViewObject_Draw(DWORD aspect, LONG index, DVTARGETDEVICE* target, HDC targetInfo, HDC dc,
                                          LPCRECTL bounds, LPCRECTL metafileBounds) noexcept {
    if (!dc) return E_INVALIDARG;
    RECTL position;
    if (!bounds) {
        // Only a windowless control knows where it is in the container's DC.
        if (!m_bWndLess) return E_INVALIDARG;
        position = {m_rcPos.left, m_rcPos.top, m_rcPos.right, m_rcPos.bottom};
        bounds = &position;
    }
    ATL_DRAWINFO di = {};
    di.cbSize = sizeof(di);
    di.dwDrawAspect = aspect;
    di.lindex = index;
    di.ptd = target;
    di.hicTargetDev = targetInfo;
    di.hdcDraw = dc;
    di.prcBounds = bounds;
    di.prcWBounds = metafileBounds;
    di.bOptimize = FALSE;
    di.ZoomNum = {bounds->right - bounds->left, bounds->bottom - bounds->top};
    di.ZoomDen = di.ZoomNum;
    return OnDrawAdvanced(di);
}

HRESULT CComControlBase::IViewObject_SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) noexcept {
    m_spAdviseSink = sink;
    m_dwViewAdviseAspects = aspects;
    m_dwViewAdviseFlags = flags;
    if (sink && (flags & ADVF_PRIMEFIRST)) sink->OnViewChange(DVASPECT_CONTENT, -1);
    return S_OK;
}

HRESULT CComControlBase::IViewObject_GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) noexcept {
    if (aspects) *aspects = m_dwViewAdviseAspects;
    if (flags) *flags = m_dwViewAdviseFlags;
    if (sink) m_spAdviseSink.CopyTo(sink);
    return S_OK;
}

// *** IOleControl ***

HRESULT CComControlBase::IOleControl_GetControlInfo(CONTROLINFO* info) noexcept {
    if (!info) return E_POINTER;
    // No mnemonics.
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

HRESULT CComControlBase::IOleControl_FreezeEvents(BOOL freeze) noexcept {
    if (freeze) ++m_nFreezeEvents;
    else if (m_nFreezeEvents > 0) --m_nFreezeEvents;
    return S_OK;
}

// *** Ambient properties ***

HRESULT CComControlBase::GetAmbientDispatch(IDispatch** out) const noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_spClientSite) return E_UNEXPECTED;
    return m_spClientSite->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
}

HRESULT CComControlBase::GetAmbientProperty(DISPID dispid, VARIANT& value) const noexcept {
    ::VariantClear(&value);
    CComPtr<IDispatch> ambient;
    HRESULT hr = GetAmbientDispatch(&ambient);
    if (FAILED(hr)) return hr;
    DISPPARAMS noArguments = {};
    return ambient->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &noArguments, &value,
                           nullptr, nullptr);
}

HRESULT CComControlBase::GetAmbientFont(IFont** font) const noexcept {
    if (!font) return E_POINTER;
    *font = nullptr;
    CComVariant value;
    HRESULT hr = GetAmbientProperty(DISPID_AMBIENT_FONT, value);
    if (FAILED(hr)) return hr;
    if ((value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) || !value.punkVal) return DISP_E_TYPEMISMATCH;
    return value.punkVal->QueryInterface(IID_IFont, reinterpret_cast<void**>(font));
}

HRESULT CComControlBase::GetAmbientFontDisp(IFontDisp** font) const noexcept {
    if (!font) return E_POINTER;
    *font = nullptr;
    CComPtr<IFont> ambient;
    HRESULT hr = GetAmbientFont(&ambient);
    if (FAILED(hr)) return hr;
    return ambient->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(font));
}

namespace {
// OLE_COLOR travels as VT_I4 or VT_UI4; a system colour is negative as I4.
HRESULT ColorFrom(const VARIANT& value, OLE_COLOR& color) noexcept {
    if (value.vt == VT_I4 || value.vt == VT_UI4) {
        color = static_cast<OLE_COLOR>(value.ulVal);
        return S_OK;
    }
    CComVariant converted;
    HRESULT hr = ::VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_I4);
    if (FAILED(hr)) return hr;
    color = static_cast<OLE_COLOR>(converted.lVal);
    return S_OK;
}
}  // namespace

HRESULT CComControlBase::GetAmbientBackColor(OLE_COLOR& color) const noexcept {
    CComVariant value;
    HRESULT hr = GetAmbientProperty(DISPID_AMBIENT_BACKCOLOR, value);
    if (FAILED(hr)) return hr;
    return ColorFrom(value, color);
}

HRESULT CComControlBase::GetAmbientForeColor(OLE_COLOR& color) const noexcept {
    CComVariant value;
    HRESULT hr = GetAmbientProperty(DISPID_AMBIENT_FORECOLOR, value);
    if (FAILED(hr)) return hr;
    return ColorFrom(value, color);
}

HRESULT CComControlBase::GetAmbientUserMode(BOOL& userMode) const noexcept {
    CComVariant value;
    HRESULT hr = GetAmbientProperty(DISPID_AMBIENT_USERMODE, value);
    if (FAILED(hr)) return hr;
    CComVariant converted;
    hr = ::VariantChangeType(&converted, &value, 0, VT_BOOL);
    if (FAILED(hr)) return hr;
    userMode = converted.boolVal != VARIANT_FALSE;
    return S_OK;
}

// *** Drawing, focus and capture ***

HRESULT CComControlBase::FireViewChange() noexcept {
    if (m_bInPlaceActive) {
        if (m_bWndLess) {
            if (m_spInPlaceSiteWindowless) return m_spInPlaceSiteWindowless->InvalidateRect(&m_rcPos, TRUE);
        } else if (m_hWndCD) {
            ::InvalidateRect(m_hWndCD, nullptr, TRUE);
        }
        return S_OK;
    }
    return SendOnViewChange();
}

HRESULT CComControlBase::SendOnViewChange(DWORD aspect, LONG index) noexcept {
    if (CComPtr<IAdviseSink> sink = m_spAdviseSink) sink->OnViewChange(aspect, index);
    return S_OK;
}

HRESULT CComControlBase::SetControlFocus(BOOL focus) noexcept {
    if (m_bWndLess) {
        if (!m_spInPlaceSiteWindowless) return E_UNEXPECTED;
        return m_spInPlaceSiteWindowless->SetFocus(focus);
    }
    if (!m_hWndCD) return E_UNEXPECTED;
    if (focus) ::SetFocus(m_hWndCD);
    return S_OK;
}

HRESULT CComControlBase::SetControlCapture(BOOL capture) noexcept {
    if (m_bWndLess) {
        if (!m_spInPlaceSiteWindowless) return E_UNEXPECTED;
        return m_spInPlaceSiteWindowless->SetCapture(capture);
    }
    if (!m_hWndCD) return E_UNEXPECTED;
    if (capture) ::SetCapture(m_hWndCD);
    else if (::GetCapture() == m_hWndCD) ::ReleaseCapture();
    return S_OK;
}

bool CComControlBase::HasControlCapture() const noexcept {
    if (m_bWndLess) return m_spInPlaceSiteWindowless && m_spInPlaceSiteWindowless->GetCapture() == S_OK;
    return m_hWndCD && ::GetCapture() == m_hWndCD;
}

LRESULT CComControlBase::OnSetFocus(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled) {
    CComQIPtr<IOleControlSite> site(m_spClientSite);
    if (m_bInPlaceActive && site) site->OnFocus(TRUE);
    bHandled = FALSE;
    return 1;
}

LRESULT CComControlBase::OnKillFocus(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled) {
    CComQIPtr<IOleControlSite> site(m_spClientSite);
    if (m_bInPlaceActive && site) site->OnFocus(FALSE);
    bHandled = FALSE;
    return 1;
}

LRESULT CComControlBase::OnMouseActivate(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled) {
    if (m_bInPlaceActive && !m_bUIActive) InPlaceActivate(OLEIVERB_UIACTIVATE);
    bHandled = FALSE;
    return 1;
}

HRESULT CComControlBase::DrawWindow(HDC dc) noexcept {
    RECT client = {};
    ::GetClientRect(m_hWndCD, &client);
    RECTL bounds = {client.left, client.top, client.right, client.bottom};
    ATL_DRAWINFO di = {};
    di.cbSize = sizeof(di);
    di.dwDrawAspect = DVASPECT_CONTENT;
    di.lindex = -1;
    di.hdcDraw = dc;
    di.prcBounds = &bounds;
    di.ZoomNum = {bounds.right - bounds.left, bounds.bottom - bounds.top};
    di.ZoomDen = di.ZoomNum;
    return OnDrawAdvanced(di);
}

LRESULT CComControlBase::OnPaint(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& bHandled) {
    if (m_bWndLess || !m_hWndCD) {
        bHandled = FALSE;
        return 0;
    }
    if (HDC given = reinterpret_cast<HDC>(wParam)) {
        DrawWindow(given);
        return 0;
    }
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWndCD, &ps);
    if (dc) DrawWindow(dc);
    ::EndPaint(m_hWndCD, &ps);
    return 0;
}

LRESULT CComControlBase::OnPrintClient(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& bHandled) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (m_bWndLess || !m_hWndCD || !dc) {
        bHandled = FALSE;
        return 0;
    }
    DrawWindow(dc);
    return 0;
}
