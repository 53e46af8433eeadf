// CAxHostWindow: the host object of one control host window (window class
// "AtlAxWin71", registered by AtlAxWinInit). It is made when the window is
// made and lives at least as long as the window, which holds one reference.
//
// It is the control's client site, in-place site (windowless too), control
// site, view sink and ambient IDispatch. The control is activated in place
// over the window's whole client area and follows its size. A windowless
// control is drawn on WM_PAINT and WM_PRINTCLIENT through IViewObject, and
// gets the window's mouse messages that fall on it (or all of them while it
// has the capture), its keyboard messages while it has the focus, and
// WM_CONTEXTMENU, WM_SETCURSOR and WM_GETDLGCODE, through OnWindowMessage;
// what it leaves unhandled gets the window's default handling.
//
// Ambient properties are first asked of the IDispatch given through
// IAxWinAmbientDispatchEx::SetAmbientDispatch; the host itself answers the
// window's font (from WM_SETFONT; none before), the window colours, user
// mode and the like.
//
// When the window is destroyed the host closes the control, takes its sites
// back and releases it, so that whoever destroys the window releases the
// control with it.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "classlib/axwinambientdispatch.h"
#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"
#include "classlib/messagemap.h"

// Registers the control host window class "AtlAxWin71" for this image;
// TRUE when it is registered.
BOOL AtlAxWinInit() noexcept;

namespace classlib_detail {
// What CAxWindow asks of a host window, through the registered message
// that kHostRequestMessageName names.
struct CAxHostRequest {
    enum Kind { kAttach, kGetHost, kGetControl } kind;
    IUnknown* control;  // kAttach: the control, not owned
    IUnknown** out;     // the host or control, with one reference for the caller
    HRESULT hr;
};
UINT HostRequestMessage() noexcept;
}  // namespace classlib_detail

class CAxHostWindow : public CComObjectRoot,
                      public CMessageMap,
                      public IOleClientSite,
                      public IOleInPlaceSiteWindowless,
                      public IOleControlSite,
                      public IAdviseSink,
                      public IDispatch,
                      public IAxWinAmbientDispatchEx {
public:
    static constexpr const WCHAR* kClassName = L"AtlAxWin71";

    BEGIN_COM_MAP(CAxHostWindow)
        COM_INTERFACE_ENTRY(IOleClientSite)
        COM_INTERFACE_ENTRY(IOleInPlaceSiteWindowless)
        COM_INTERFACE_ENTRY(IOleInPlaceSiteEx)
        COM_INTERFACE_ENTRY(IOleInPlaceSite)
        COM_INTERFACE_ENTRY(IOleWindow)
        COM_INTERFACE_ENTRY(IOleControlSite)
        COM_INTERFACE_ENTRY(IAdviseSink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IAxWinAmbientDispatchEx)
    END_COM_MAP()

    CAxHostWindow() noexcept;
    ~CAxHostWindow() override;

    // The window procedure of the host window class.
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // Activates `control` in place in the window, after releasing the one
    // it held; on failure the window holds none.
    HRESULT AttachControl(IUnknown* control) noexcept;
    // Makes the control named by a CLSID ("{...}") or ProgID, initialises
    // it as new, and attaches it.
    HRESULT CreateControl(LPCWSTR name) noexcept;
    IUnknown* GetControl() const noexcept { return m_spUnknown; }

    BEGIN_MSG_MAP(CAxHostWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_PRINTCLIENT, OnPrintClient)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
        MESSAGE_HANDLER(WM_SETFONT, OnSetFont)
        MESSAGE_HANDLER(WM_GETFONT, OnGetFont)
        MESSAGE_HANDLER(WM_CAPTURECHANGED, OnCaptureChanged)
        MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, WM_MOUSELAST, OnMouseMessage)
        MESSAGE_RANGE_HANDLER(WM_KEYFIRST, WM_KEYLAST, OnKeyMessage)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
        MESSAGE_HANDLER(classlib_detail::HostRequestMessage(), OnHostRequest)
    END_MSG_MAP()

    // *** IOleClientSite methods ***
    STDMETHOD(SaveObject)() override { return S_OK; }
    STDMETHOD(GetMoniker)(DWORD /*assign*/, DWORD /*which*/, IMoniker** moniker) override;
    STDMETHOD(GetContainer)(IOleContainer** container) override;
    STDMETHOD(ShowObject)() override { return S_OK; }
    STDMETHOD(OnShowWindow)(BOOL /*show*/) override { return S_OK; }
    STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

    // *** IOleWindow methods ***
    STDMETHOD(GetWindow)(HWND* window) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL /*enterMode*/) override { return E_NOTIMPL; }

    // *** IOleInPlaceSite methods ***
    STDMETHOD(CanInPlaceActivate)() override { return m_hWnd ? S_OK : S_FALSE; }
    STDMETHOD(OnInPlaceActivate)() override;
    STDMETHOD(OnUIActivate)() override;
    STDMETHOD(GetWindowContext)(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) override;
    STDMETHOD(Scroll)(SIZE /*extent*/) override { return E_NOTIMPL; }
    STDMETHOD(OnUIDeactivate)(BOOL /*undoable*/) override;
    STDMETHOD(OnInPlaceDeactivate)() override;
    STDMETHOD(DiscardUndoState)() override { return S_OK; }
    STDMETHOD(DeactivateAndUndo)() override;
    STDMETHOD(OnPosRectChange)(LPCRECT position) override;

    // *** IOleInPlaceSiteEx methods ***
    STDMETHOD(OnInPlaceActivateEx)(BOOL* noRedraw, DWORD flags) override;
    STDMETHOD(OnInPlaceDeactivateEx)(BOOL noRedraw) override;
    STDMETHOD(RequestUIActivate)() override { return S_OK; }

    // *** IOleInPlaceSiteWindowless methods ***
    STDMETHOD(CanWindowlessActivate)() override { return m_bAllowWindowless ? S_OK : S_FALSE; }
    STDMETHOD(GetCapture)() override { return m_bCapture ? S_OK : S_FALSE; }
    STDMETHOD(SetCapture)(BOOL capture) override;
    STDMETHOD(GetFocus)() override { return m_bHaveFocus ? S_OK : S_FALSE; }
    STDMETHOD(SetFocus)(BOOL focus) override;
    STDMETHOD(GetDC)(LPCRECT rect, DWORD flags, HDC* dc) override;
    STDMETHOD(ReleaseDC)(HDC dc) override;
    STDMETHOD(InvalidateRect)(LPCRECT rect, BOOL erase) override;
    STDMETHOD(InvalidateRgn)(HRGN region, BOOL erase) override;
    STDMETHOD(ScrollRect)(INT /*dx*/, INT /*dy*/, LPCRECT /*scroll*/, LPCRECT /*clip*/) override { return E_NOTIMPL; }
    STDMETHOD(AdjustRect)(LPRECT rect) override { return rect ? S_OK : E_POINTER; }
    STDMETHOD(OnDefWindowMessage)(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // *** IOleControlSite methods ***
    STDMETHOD(OnControlInfoChanged)() override { return S_OK; }
    STDMETHOD(LockInPlaceActive)(BOOL /*lock*/) override { return S_OK; }
    STDMETHOD(GetExtendedControl)(IDispatch** control) override;
    STDMETHOD(TransformCoords)(POINTL* himetric, POINTF* container, DWORD flags) override;
    STDMETHOD(TranslateAccelerator)(MSG* /*msg*/, DWORD /*modifiers*/) override { return S_FALSE; }
    STDMETHOD(OnFocus)(BOOL focus) override;
    STDMETHOD(ShowPropertyFrame)() override { return E_NOTIMPL; }

    // *** IAdviseSink methods ***
    STDMETHOD_(void, OnDataChange)(FORMATETC* /*format*/, STGMEDIUM* /*medium*/) override {}
    STDMETHOD_(void, OnViewChange)(DWORD aspect, LONG index) override;
    STDMETHOD_(void, OnRename)(IMoniker* /*moniker*/) override {}
    STDMETHOD_(void, OnSave)() override {}
    STDMETHOD_(void, OnClose)() override {}

    // *** IDispatch methods (the ambient properties) ***
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT /*index*/, LCID /*lcid*/, ITypeInfo** info) override;
    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHOD(Invoke)(DISPID dispid, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError) override;

    // *** IAxWinAmbientDispatchEx methods ***
    STDMETHOD(put_AllowWindowlessActivation)(VARIANT_BOOL allow) override;
    STDMETHOD(get_AllowWindowlessActivation)(VARIANT_BOOL* allow) override;
    STDMETHOD(SetAmbientDispatch)(IDispatch* ambient) override;

private:
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnPrintClient(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSetFont(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnGetFont(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnCaptureChanged(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnMouseMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnKeyMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnContextMenu(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSetCursor(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnGetDlgCode(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnHostRequest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    // Hands a message to the windowless control; bHandled is cleared when
    // it wants the default handling.
    LRESULT ForwardToWindowless(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    bool IsWindowlessActive() const noexcept { return m_bInPlaceActive && m_bWindowless && m_spWindowless; }
    // Draws a windowless control into dc.
    void DrawControl(HDC dc) noexcept;
    // Places the control over the whole client area.
    void PlaceControl() noexcept;
    void NotifyAmbientChange(DISPID dispid) noexcept;
    // The host's own answer for an ambient property.
    HRESULT GetOwnAmbient(DISPID dispid, VARIANT* result) noexcept;
    // Closes and releases the control, taking back its sites.
    void ReleaseControl() noexcept;

    HWND m_hWnd = nullptr;
    CComPtr<IUnknown> m_spUnknown;
    CComPtr<IOleObject> m_spOleObject;
    CComPtr<IViewObject> m_spViewObject;
    CComPtr<IOleInPlaceObject> m_spInPlaceObject;        // while in-place active
    CComPtr<IOleInPlaceObjectWindowless> m_spWindowless;  // while windowless active
    CComPtr<IDispatch> m_spAmbientDispatch;
    CComPtr<IFontDisp> m_spFont;  // made from m_hFont on first need
    HFONT m_hFont = nullptr;
    RECT m_rcPos = {};
    bool m_bAllowWindowless = true;
    bool m_bInPlaceActive = false;
    bool m_bUIActive = false;
    bool m_bWindowless = false;
    bool m_bCapture = false;
    bool m_bHaveFocus = false;
    bool m_bReleasing = false;
};
