#include "classlib/axhostwindow.h"

#include <cwchar>
#include <utility>

#include "classlib/axinplaceframe.h"
#include "classlib/comobject.h"
#include "classlib/comvariant.h"
#include "classlib/wndclassinfo.h"

namespace {

constexpr LONG kHimetricPerInch = 2540;

// The system colours as OLE_COLOR values.
constexpr OLE_COLOR SystemColor(int index) noexcept { return 0x80000000u | static_cast<OLE_COLOR>(index); }

CWndClassInfo& HostClassInfo() noexcept {
    static CWndClassInfo info(CAxHostWindow::kClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW);
    return info;
}

struct CAmbientName {
    const WCHAR* name;
    DISPID dispid;
};

const CAmbientName kAmbientNames[] = {
    {L"BackColor", DISPID_AMBIENT_BACKCOLOR},
    {L"ForeColor", DISPID_AMBIENT_FORECOLOR},
    {L"Font", DISPID_AMBIENT_FONT},
    {L"UserMode", DISPID_AMBIENT_USERMODE},
    {L"UIDead", DISPID_AMBIENT_UIDEAD},
    {L"ShowGrabHandles", DISPID_AMBIENT_SHOWGRABHANDLES},
    {L"ShowHatching", DISPID_AMBIENT_SHOWHATCHING},
    {L"DisplayAsDefault", DISPID_AMBIENT_DISPLAYASDEFAULT},
    {L"MessageReflect", DISPID_AMBIENT_MESSAGEREFLECT},
    {L"AutoClip", DISPID_AMBIENT_AUTOCLIP},
    {L"SupportsMnemonics", DISPID_AMBIENT_SUPPORTSMNEMONICS},
    {L"LocaleID", DISPID_AMBIENT_LOCALEID},
};

int PixelsPerInch(bool horizontal) noexcept {
    HDC screen = ::GetDC(nullptr);
    int perInch = screen ? ::GetDeviceCaps(screen, horizontal ? LOGPIXELSX : LOGPIXELSY) : 96;
    if (screen) ::ReleaseDC(nullptr, screen);
    return perInch > 0 ? perInch : 96;
}

SIZEL PixelsToHimetric(LONG cx, LONG cy) noexcept {
    return {::MulDiv(cx, kHimetricPerInch, PixelsPerInch(true)), ::MulDiv(cy, kHimetricPerInch, PixelsPerInch(false))};
}

// An IFontDisp that describes `font`.
HRESULT FontFromHandle(HFONT font, IFontDisp** out) noexcept {
    LOGFONTW logFont = {};
    if (!::GetObjectW(font, sizeof(logFont), &logFont)) return E_INVALIDARG;
    FONTDESC desc = {};
    desc.cbSizeofstruct = sizeof(desc);
    desc.lpstrName = logFont.lfFaceName;
    // A negative height is the character height, a positive one the cell's;
    // either way it is near enough the point size times the pixels per inch.
    LONG height = logFont.lfHeight < 0 ? -logFont.lfHeight : logFont.lfHeight;
    desc.cySize.int64 = static_cast<LONGLONG>(::MulDiv(height, 72 * 10000, PixelsPerInch(false)));
    desc.sWeight = static_cast<SHORT>(logFont.lfWeight ? logFont.lfWeight : FW_NORMAL);
    desc.sCharset = logFont.lfCharSet;
    desc.fItalic = logFont.lfItalic != 0;
    desc.fUnderline = logFont.lfUnderline != 0;
    desc.fStrikethrough = logFont.lfStrikeOut != 0;
    return ::OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(out));
}

bool HasPointInLParam(UINT uMsg) noexcept {
    return uMsg != WM_MOUSEWHEEL && uMsg != WM_MOUSEHWHEEL;
}

}  // namespace

BOOL AtlAxWinInit() noexcept {
    WNDPROC unused = nullptr;
    if (!classlib_detail::HostRequestMessage()) return FALSE;
    return HostClassInfo().Register(&CAxHostWindow::WindowProc, &unused) != 0;
}

namespace classlib_detail {
UINT HostRequestMessage() noexcept {
    static const UINT message = ::RegisterWindowMessageW(L"ClassLib.AxHostRequest");
    return message;
}
}  // namespace classlib_detail

CAxHostWindow::CAxHostWindow() noexcept = default;

CAxHostWindow::~CAxHostWindow() = default;

LRESULT CALLBACK CAxHostWindow::WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CAxHostWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) {
        if (uMsg != WM_NCCREATE) return ::DefWindowProcW(hwnd, uMsg, wParam, lParam);
        CComObject<CAxHostWindow>* host = nullptr;
        if (FAILED(CComObject<CAxHostWindow>::CreateInstance(&host))) return FALSE;
        host->AddRef();  // the window's reference, dropped at WM_NCDESTROY
        host->m_hWnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<CAxHostWindow*>(host)));
        self = host;
    }
    // A handler may drop the last outside reference; the host stays until
    // the message is done.
    CComPtr<IUnknown> hold(self->GetUnknown());
    LRESULT result = 0;
    BOOL handled = self->ProcessWindowMessage(hwnd, uMsg, wParam, lParam, result, 0);
    if (!handled) result = ::DefWindowProcW(hwnd, uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->ReleaseControl();
        self->m_hWnd = nullptr;
        self->GetUnknown()->Release();
    }
    return result;
}

// *** The control ***

HRESULT CAxHostWindow::AttachControl(IUnknown* control) noexcept {
    if (!control) return E_POINTER;
    if (!m_hWnd || m_bReleasing) return E_UNEXPECTED;
    ReleaseControl();
    CComQIPtr<IOleObject> oleObject(control);
    if (!oleObject) return E_NOINTERFACE;
    m_spUnknown = control;
    m_spOleObject = oleObject;

    HRESULT hr = oleObject->SetClientSite(static_cast<IOleClientSite*>(this));
    if (SUCCEEDED(hr)) {
        m_spViewObject = CComQIPtr<IViewObject>(control);
        if (m_spViewObject) m_spViewObject->SetAdvise(DVASPECT_CONTENT, 0, static_cast<IAdviseSink*>(this));
        ::GetClientRect(m_hWnd, &m_rcPos);
        SIZEL extent = PixelsToHimetric(m_rcPos.right - m_rcPos.left, m_rcPos.bottom - m_rcPos.top);
        oleObject->SetExtent(DVASPECT_CONTENT, &extent);
        hr = oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0, m_hWnd,
                               &m_rcPos);
    }
    if (FAILED(hr)) {
        ReleaseControl();
        return hr;
    }
    if (m_bWindowless) ::InvalidateRect(m_hWnd, &m_rcPos, TRUE);
    return S_OK;
}

HRESULT CAxHostWindow::CreateControl(LPCWSTR name) noexcept {
    if (!name || !*name) return E_INVALIDARG;
    CLSID clsid;
    HRESULT hr = name[0] == L'{' ? ::CLSIDFromString(name, &clsid) : ::CLSIDFromProgID(name, &clsid);
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> control;
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control));
    if (FAILED(hr)) return hr;
    CComQIPtr<IPersistStreamInit> persist(control);
    if (persist) {
        hr = persist->InitNew();
        if (FAILED(hr)) return hr;
    }
    return AttachControl(control);
}

void CAxHostWindow::ReleaseControl() noexcept {
    if (m_bReleasing) return;
    m_bReleasing = true;
    CComPtr<IViewObject> view = std::move(m_spViewObject);
    if (view) view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
    CComPtr<IOleObject> oleObject = std::move(m_spOleObject);
    if (oleObject) {
        oleObject->Close(OLECLOSE_NOSAVE);
        oleObject->SetClientSite(nullptr);
    }
    m_spInPlaceObject.Release();
    m_spWindowless.Release();
    m_bInPlaceActive = m_bUIActive = m_bWindowless = false;
    if (m_bCapture && ::GetCapture() == m_hWnd) ::ReleaseCapture();
    m_bCapture = m_bHaveFocus = false;
    CComPtr<IUnknown> control = std::move(m_spUnknown);
    control.Release();
    m_bReleasing = false;
}

void CAxHostWindow::PlaceControl() noexcept {
    if (!m_hWnd) return;
    ::GetClientRect(m_hWnd, &m_rcPos);
    if (m_spOleObject) {
        SIZEL extent = PixelsToHimetric(m_rcPos.right - m_rcPos.left, m_rcPos.bottom - m_rcPos.top);
        m_spOleObject->SetExtent(DVASPECT_CONTENT, &extent);
    }
    if (CComPtr<IOleInPlaceObject> inPlace = m_spInPlaceObject) inPlace->SetObjectRects(&m_rcPos, &m_rcPos);
    if (m_bWindowless) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CAxHostWindow::NotifyAmbientChange(DISPID dispid) noexcept {
    CComQIPtr<IOleControl> control(m_spUnknown);
    if (control) control->OnAmbientPropertyChange(dispid);
}

void CAxHostWindow::DrawControl(HDC dc) noexcept {
    if (!IsWindowlessActive() || !m_spViewObject || !dc) return;
    CComPtr<IViewObject> view = m_spViewObject;
    RECTL bounds = {m_rcPos.left, m_rcPos.top, m_rcPos.right, m_rcPos.bottom};
    view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
}

// *** Window messages ***

LRESULT CAxHostWindow::OnCreate(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/) {
    // A host window made with a control's CLSID or ProgID as its text makes
    // that control; one that cannot be made fails the window.
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    LPCWSTR name = create ? create->lpszName : nullptr;
    if (!name || !*name || IS_INTRESOURCE(name)) return 0;
    return SUCCEEDED(CreateControl(name)) ? 0 : -1;
}

LRESULT CAxHostWindow::OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled) {
    // The control's window is still there to be destroyed by its Close.
    ReleaseControl();
    bHandled = FALSE;
    return 0;
}

LRESULT CAxHostWindow::OnSize(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled) {
    PlaceControl();
    bHandled = FALSE;
    return 0;
}

LRESULT CAxHostWindow::OnPaint(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    if (HDC given = reinterpret_cast<HDC>(wParam)) {
        DrawControl(given);
        return 0;
    }
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    DrawControl(dc);
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

LRESULT CAxHostWindow::OnPrintClient(UINT /*uMsg*/, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    if (!dc) return 0;
    if (lParam & PRF_ERASEBKGND) ::SendMessageW(m_hWnd, WM_ERASEBKGND, wParam, 0);
    DrawControl(dc);
    return 0;
}

LRESULT CAxHostWindow::OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (!m_spOleObject) {
        bHandled = FALSE;
        return 0;
    }
    if (m_bWindowless) m_bHaveFocus = true;
    // Tabbing into the host makes its control the UI-active one.
    if (m_bInPlaceActive && !m_bUIActive) {
        CComPtr<IOleObject> oleObject = m_spOleObject;
        oleObject->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0, m_hWnd, &m_rcPos);
    }
    if (IsWindowlessActive()) return ForwardToWindowless(uMsg, wParam, lParam, bHandled);
    HWND controlWindow = nullptr;
    if (m_spInPlaceObject && SUCCEEDED(m_spInPlaceObject->GetWindow(&controlWindow)) && controlWindow) {
        HWND focus = ::GetFocus();
        if (focus != controlWindow && !::IsChild(controlWindow, focus)) ::SetFocus(controlWindow);
    }
    return 0;
}

LRESULT CAxHostWindow::OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (!IsWindowlessActive()) {
        bHandled = FALSE;
        return 0;
    }
    m_bHaveFocus = false;
    return ForwardToWindowless(uMsg, wParam, lParam, bHandled);
}

LRESULT CAxHostWindow::OnSetFont(UINT /*uMsg*/, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/) {
    m_hFont = reinterpret_cast<HFONT>(wParam);
    m_spFont.Release();
    NotifyAmbientChange(DISPID_AMBIENT_FONT);
    if (LOWORD(lParam)) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return 0;
}

LRESULT CAxHostWindow::OnGetFont(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    return reinterpret_cast<LRESULT>(m_hFont);
}

LRESULT CAxHostWindow::OnCaptureChanged(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    bool hadCapture = m_bCapture;
    m_bCapture = false;
    if (hadCapture && IsWindowlessActive()) return ForwardToWindowless(uMsg, wParam, lParam, bHandled);
    bHandled = FALSE;
    return 0;
}

LRESULT CAxHostWindow::OnMouseMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (!IsWindowlessActive()) {
        bHandled = FALSE;
        return 0;
    }
    if (!m_bCapture) {
        POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (!HasPointInLParam(uMsg)) ::ScreenToClient(m_hWnd, &point);
        if (!::PtInRect(&m_rcPos, point)) {
            bHandled = FALSE;
            return 0;
        }
    }
    return ForwardToWindowless(uMsg, wParam, lParam, bHandled);
}

LRESULT CAxHostWindow::OnKeyMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (!IsWindowlessActive() || !m_bHaveFocus) {
        bHandled = FALSE;
        return 0;
    }
    return ForwardToWindowless(uMsg, wParam, lParam, bHandled);
}

LRESULT CAxHostWindow::OnContextMenu(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (!IsWindowlessActive()) {
        bHandled = FALSE;
        return 0;
    }
    // (-1, -1) comes from the keyboard and goes to the control with the focus.
    POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    bool fromKeyboard = point.x == -1 && point.y == -1;
    if (!fromKeyboard) ::ScreenToClient(m_hWnd, &point);
    if (fromKeyboard ? !m_bHaveFocus : !::PtInRect(&m_rcPos, point)) {
        bHandled = FALSE;
        return 0;
    }
    return ForwardToWindowless(uMsg, wParam, lParam, bHandled);
}

LRESULT CAxHostWindow::OnSetCursor(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    POINT point;
    if (!IsWindowlessActive() || reinterpret_cast<HWND>(wParam) != m_hWnd || !::GetCursorPos(&point)) {
        bHandled = FALSE;
        return 0;
    }
    ::ScreenToClient(m_hWnd, &point);
    if (!m_bCapture && !::PtInRect(&m_rcPos, point)) {
        bHandled = FALSE;
        return 0;
    }
    return ForwardToWindowless(uMsg, wParam, lParam, bHandled);
}

LRESULT CAxHostWindow::OnGetDlgCode(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (!IsWindowlessActive()) {
        bHandled = FALSE;
        return 0;
    }
    return ForwardToWindowless(uMsg, wParam, lParam, bHandled);
}

LRESULT CAxHostWindow::ForwardToWindowless(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    CComPtr<IOleInPlaceObjectWindowless> control = m_spWindowless;
    LRESULT result = 0;
    if (control->OnWindowMessage(uMsg, wParam, lParam, &result) != S_OK) bHandled = FALSE;
    return result;
}

LRESULT CAxHostWindow::OnHostRequest(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/) {
    auto* request = reinterpret_cast<classlib_detail::CAxHostRequest*>(lParam);
    if (!request) return FALSE;
    switch (request->kind) {
    case classlib_detail::CAxHostRequest::kAttach:
        request->hr = AttachControl(request->control);
        if (SUCCEEDED(request->hr) && request->out) {
            *request->out = GetUnknown();
            (*request->out)->AddRef();
        }
        break;
    case classlib_detail::CAxHostRequest::kGetHost:
        *request->out = GetUnknown();
        (*request->out)->AddRef();
        request->hr = S_OK;
        break;
    case classlib_detail::CAxHostRequest::kGetControl:
        *request->out = m_spUnknown;
        if (m_spUnknown) m_spUnknown->AddRef();
        request->hr = m_spUnknown ? S_OK : E_FAIL;
        break;
    }
    return TRUE;
}

// *** IOleClientSite ***

STDMETHODIMP CAxHostWindow::GetMoniker(DWORD /*assign*/, DWORD /*which*/, IMoniker** moniker) {
    if (!moniker) return E_POINTER;
    *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CAxHostWindow::GetContainer(IOleContainer** container) {
    if (!container) return E_POINTER;
    *container = nullptr;
    return E_NOINTERFACE;
}

// *** IOleWindow and IOleInPlaceSite ***

STDMETHODIMP CAxHostWindow::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
}

STDMETHODIMP CAxHostWindow::OnInPlaceActivate() {
    BOOL noRedraw = FALSE;
    return OnInPlaceActivateEx(&noRedraw, 0);
}

STDMETHODIMP CAxHostWindow::OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) {
    if (noRedraw) *noRedraw = FALSE;
    if (!m_spUnknown) return E_UNEXPECTED;
    bool windowless = (flags & ACTIVATE_WINDOWLESS) != 0;
    CComQIPtr<IOleInPlaceObject> inPlace(m_spUnknown);
    if (!inPlace) return E_NOINTERFACE;
    CComQIPtr<IOleInPlaceObjectWindowless> windowlessObject(m_spUnknown);
    if (windowless && !windowlessObject) return E_NOINTERFACE;
    m_spInPlaceObject = inPlace;
    if (windowless) m_spWindowless = windowlessObject;
    m_bWindowless = windowless;
    m_bInPlaceActive = true;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::OnUIActivate() {
    m_bUIActive = true;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                             LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
    if (frame) *frame = nullptr;
    if (document) *document = nullptr;
    if (!frame || !document || !position || !clip || !frameInfo) return E_POINTER;
    if (!m_hWnd) return E_UNEXPECTED;
    HWND topLevel = ::GetAncestor(m_hWnd, GA_ROOT);
    HRESULT hr = CAxInPlaceFrame::Create(topLevel, IID_IOleInPlaceFrame, reinterpret_cast<void**>(frame));
    if (FAILED(hr)) return hr;
    hr = CAxInPlaceFrame::Create(m_hWnd, IID_IOleInPlaceUIWindow, reinterpret_cast<void**>(document));
    if (FAILED(hr)) {
        (*frame)->Release();
        *frame = nullptr;
        return hr;
    }
    *position = m_rcPos;
    *clip = m_rcPos;
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = topLevel;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::OnUIDeactivate(BOOL /*undoable*/) {
    m_bUIActive = false;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::OnInPlaceDeactivate() {
    return OnInPlaceDeactivateEx(TRUE);
}

STDMETHODIMP CAxHostWindow::OnInPlaceDeactivateEx(BOOL /*noRedraw*/) {
    bool wasWindowless = m_bWindowless;
    m_bInPlaceActive = m_bUIActive = m_bWindowless = false;
    m_spInPlaceObject.Release();
    m_spWindowless.Release();
    if (m_bCapture && ::GetCapture() == m_hWnd) ::ReleaseCapture();
    m_bCapture = false;
    if (wasWindowless && m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CAxHostWindow::DeactivateAndUndo() {
    CComPtr<IOleInPlaceObject> inPlace = m_spInPlaceObject;
    return inPlace ? inPlace->UIDeactivate() : S_OK;
}

STDMETHODIMP CAxHostWindow::OnPosRectChange(LPCRECT position) {
    if (!position) return E_POINTER;
    // The control goes where it asks within the host.
    m_rcPos = *position;
    CComPtr<IOleInPlaceObject> inPlace = m_spInPlaceObject;
    return inPlace ? inPlace->SetObjectRects(&m_rcPos, &m_rcPos) : S_OK;
}

// *** IOleInPlaceSiteWindowless ***

STDMETHODIMP CAxHostWindow::SetCapture(BOOL capture) {
    if (!m_hWnd) return E_UNEXPECTED;
    if (capture) {
        ::SetCapture(m_hWnd);
        m_bCapture = true;
    } else if (m_bCapture) {
        m_bCapture = false;
        if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    }
    return S_OK;
}

STDMETHODIMP CAxHostWindow::SetFocus(BOOL focus) {
    if (!m_hWnd) return E_UNEXPECTED;
    m_bHaveFocus = focus != FALSE;
    if (focus && ::GetFocus() != m_hWnd) ::SetFocus(m_hWnd);
    return S_OK;
}

STDMETHODIMP CAxHostWindow::GetDC(LPCRECT rect, DWORD /*flags*/, HDC* dc) {
    if (!dc) return E_POINTER;
    *dc = m_hWnd ? ::GetDCEx(m_hWnd, nullptr, DCX_CACHE | DCX_CLIPCHILDREN) : nullptr;
    if (!*dc) return E_FAIL;
    const RECT& clip = rect ? *rect : m_rcPos;
    ::IntersectClipRect(*dc, clip.left, clip.top, clip.right, clip.bottom);
    return S_OK;
}

STDMETHODIMP CAxHostWindow::ReleaseDC(HDC dc) {
    return ::ReleaseDC(m_hWnd, dc) ? S_OK : E_FAIL;
}

STDMETHODIMP CAxHostWindow::InvalidateRect(LPCRECT rect, BOOL erase) {
    if (!m_hWnd) return E_UNEXPECTED;
    ::InvalidateRect(m_hWnd, rect ? rect : &m_rcPos, erase);
    return S_OK;
}

STDMETHODIMP CAxHostWindow::InvalidateRgn(HRGN region, BOOL erase) {
    if (!m_hWnd) return E_UNEXPECTED;
    if (region) ::InvalidateRgn(m_hWnd, region, erase);
    else ::InvalidateRect(m_hWnd, &m_rcPos, erase);
    return S_OK;
}

STDMETHODIMP CAxHostWindow::OnDefWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (!result) return E_POINTER;
    *result = m_hWnd ? ::DefWindowProcW(m_hWnd, msg, wParam, lParam) : 0;
    return S_OK;
}

// *** IOleControlSite ***

STDMETHODIMP CAxHostWindow::GetExtendedControl(IDispatch** control) {
    if (!control) return E_POINTER;
    *control = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CAxHostWindow::TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) {
    if (!himetric || !container) return E_POINTER;
    int perInchX = PixelsPerInch(true), perInchY = PixelsPerInch(false);
    if (flags & XFORMCOORDS_HIMETRICTOCONTAINER) {
        container->x = static_cast<float>(himetric->x) * perInchX / kHimetricPerInch;
        container->y = static_cast<float>(himetric->y) * perInchY / kHimetricPerInch;
    } else if (flags & XFORMCOORDS_CONTAINERTOHIMETRIC) {
        himetric->x = static_cast<LONG>(container->x * kHimetricPerInch / perInchX + 0.5f);
        himetric->y = static_cast<LONG>(container->y * kHimetricPerInch / perInchY + 0.5f);
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

STDMETHODIMP CAxHostWindow::OnFocus(BOOL focus) {
    if (m_bWindowless) m_bHaveFocus = focus != FALSE;
    return S_OK;
}

// *** IAdviseSink ***

STDMETHODIMP_(void) CAxHostWindow::OnViewChange(DWORD /*aspect*/, LONG /*index*/) {
    if (m_hWnd && m_bWindowless) ::InvalidateRect(m_hWnd, &m_rcPos, TRUE);
}

// *** IDispatch ***

STDMETHODIMP CAxHostWindow::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::GetTypeInfo(UINT /*index*/, LCID /*lcid*/, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CAxHostWindow::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    if (CComPtr<IDispatch> ambient = m_spAmbientDispatch) {
        if (SUCCEEDED(ambient->GetIDsOfNames(iid, names, count, lcid, ids))) return S_OK;
    }
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (i > 0) {
            hr = DISP_E_UNKNOWNNAME;  // the properties take no named arguments
            continue;
        }
        for (const CAmbientName& known : kAmbientNames) {
            if (names[i] && _wcsicmp(names[i], known.name) == 0) ids[i] = known.dispid;
        }
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

STDMETHODIMP CAxHostWindow::Invoke(DISPID dispid, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (!result) return E_POINTER;
    if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    if (CComPtr<IDispatch> ambient = m_spAmbientDispatch) {
        HRESULT hr = ambient->Invoke(dispid, iid, lcid, flags, params, result, exception, argumentError);
        if (SUCCEEDED(hr)) return hr;
        ::VariantClear(result);
    }
    return GetOwnAmbient(dispid, result);
}

HRESULT CAxHostWindow::GetOwnAmbient(DISPID dispid, VARIANT* result) noexcept {
    ::VariantInit(result);
    switch (dispid) {
    case DISPID_AMBIENT_BACKCOLOR:
    case DISPID_AMBIENT_FORECOLOR:
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(SystemColor(dispid == DISPID_AMBIENT_BACKCOLOR ? COLOR_WINDOW : COLOR_WINDOWTEXT));
        return S_OK;
    case DISPID_AMBIENT_FONT:
        if (!m_hFont) return DISP_E_MEMBERNOTFOUND;
        if (!m_spFont) {
            HRESULT hr = FontFromHandle(m_hFont, &m_spFont);
            if (FAILED(hr)) return hr;
        }
        result->vt = VT_DISPATCH;
        result->pdispVal = m_spFont;
        result->pdispVal->AddRef();
        return S_OK;
    case DISPID_AMBIENT_USERMODE:
    case DISPID_AMBIENT_AUTOCLIP:
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_TRUE;
        return S_OK;
    case DISPID_AMBIENT_UIDEAD:
    case DISPID_AMBIENT_SHOWGRABHANDLES:
    case DISPID_AMBIENT_SHOWHATCHING:
    case DISPID_AMBIENT_DISPLAYASDEFAULT:
    case DISPID_AMBIENT_MESSAGEREFLECT:
    case DISPID_AMBIENT_SUPPORTSMNEMONICS:
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_FALSE;
        return S_OK;
    case DISPID_AMBIENT_LOCALEID:
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(::GetUserDefaultLCID());
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// *** IAxWinAmbientDispatchEx ***

STDMETHODIMP CAxHostWindow::put_AllowWindowlessActivation(VARIANT_BOOL allow) {
    m_bAllowWindowless = allow != VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::get_AllowWindowlessActivation(VARIANT_BOOL* allow) {
    if (!allow) return E_POINTER;
    *allow = m_bAllowWindowless ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CAxHostWindow::SetAmbientDispatch(IDispatch* ambient) {
    m_spAmbientDispatch = ambient;
    NotifyAmbientChange(DISPID_UNKNOWN);
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return S_OK;
}
