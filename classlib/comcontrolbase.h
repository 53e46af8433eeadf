// CComControlBase: what every ActiveX control of the library shares, apart
// from its window: the client site and the in-place site, the activation
// states, the position rectangle and extent, the advise sinks, the ambient
// properties, and the drawing hook. The stock interface implementations
// (oleobjectimpl.h and friends) forward to the IXxx_Method operations here;
// CComControl (comcontrol.h) adds the window and the message map, and the
// guide to writing a control is at the top of that header.
//
// A control is windowed or windowless for one activation at a time. It runs
// windowless only when m_bWindowOnly is off and its site offers
// IOleInPlaceSiteWindowless and answers CanWindowlessActivate with S_OK;
// then it has no window, its position is in the container window's client
// coordinates, the container draws it through IViewObject and hands it its
// messages through IOleInPlaceObjectWindowless::OnWindowMessage.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "classlib/comptr.h"

// What a drawing call gives the control's OnDrawAdvanced.
struct ATL_DRAWINFO {
    UINT cbSize;
    DWORD dwDrawAspect;
    LONG lindex;
    DVTARGETDEVICE* ptd;
    HDC hicTargetDev;
    HDC hdcDraw;
    LPCRECTL prcBounds;   // where to draw, in hdcDraw's logical units
    LPCRECTL prcWBounds;  // the metafile's bounds when drawing into one, else NULL
    BOOL bOptimize;
    BOOL bZoomed;
    BOOL bRectInHimetric;
    SIZEL ZoomNum;
    SIZEL ZoomDen;
};

class CComControlBase {
public:
    // controlWindow: the handle of the control's own window, NULL while it
    // has none (the CWindow member of the windowed part).
    explicit CComControlBase(HWND& controlWindow) noexcept;
    virtual ~CComControlBase() = default;
    CComControlBase(const CComControlBase&) = delete;
    CComControlBase& operator=(const CComControlBase&) = delete;

    // *** Hooks for the control class ***
    // Draws the control into di.hdcDraw within di.prcBounds. The default
    // saves the DC, calls OnDraw and restores it.
    virtual HRESULT OnDrawAdvanced(ATL_DRAWINFO& di);
    // The default drawing: nothing.
    virtual HRESULT OnDraw(ATL_DRAWINFO& /*di*/) { return S_OK; }
    // An ambient property changed (DISPID_UNKNOWN: any of them may have).
    virtual HRESULT OnAmbientChanged(DISPID /*dispid*/) { return S_OK; }
    // A keystroke the frame offers the UI-active control before dispatching
    // it; S_OK when the control used it.
    virtual HRESULT OnTranslateAccelerator(MSG* /*msg*/) { return S_FALSE; }

    // *** Activation ***
    // Activates the control in place for `verb` (OLEIVERB_INPLACEACTIVATE,
    // _UIACTIVATE, _PRIMARY or _SHOW), making its window unless it runs
    // windowless; UI-activates it for _UIACTIVATE and _PRIMARY.
    HRESULT InPlaceActivate(LONG verb, const RECT* position = nullptr);

    // *** Ambient properties, read from the client site's IDispatch ***
    HRESULT GetAmbientDispatch(IDispatch** out) const noexcept;
    HRESULT GetAmbientProperty(DISPID dispid, VARIANT& value) const noexcept;
    HRESULT GetAmbientFont(IFont** font) const noexcept;
    HRESULT GetAmbientFontDisp(IFontDisp** font) const noexcept;
    HRESULT GetAmbientBackColor(OLE_COLOR& color) const noexcept;
    HRESULT GetAmbientForeColor(OLE_COLOR& color) const noexcept;
    HRESULT GetAmbientUserMode(BOOL& userMode) const noexcept;

    // Asks for a redraw: the control's window or rectangle when in-place
    // active, else the view sink is told.
    HRESULT FireViewChange() noexcept;
    HRESULT SendOnViewChange(DWORD aspect = DVASPECT_CONTENT, LONG index = -1) noexcept;

    // Focus and capture, through the window or, windowless, through the site.
    HRESULT SetControlFocus(BOOL focus) noexcept;
    HRESULT SetControlCapture(BOOL capture) noexcept;
    bool HasControlCapture() const noexcept;

    // *** Message handlers of the control map (CComControl chains them) ***
    // The control site learns of the focus; the message goes on.
    LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // A click UI-activates the control; the message goes on.
    LRESULT OnMouseActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // Painting of the control's own window goes to OnDrawAdvanced.
    LRESULT OnPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnPrintClient(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    // *** Implementations of the stock interfaces ***
    HRESULT IOleObject_SetClientSite(IOleClientSite* site) noexcept;
    HRESULT IOleObject_GetClientSite(IOleClientSite** site) noexcept;
    HRESULT IOleObject_Close(DWORD saveOption) noexcept;
    HRESULT IOleObject_DoVerb(LONG verb, IOleClientSite* activeSite, const RECT* position) noexcept;
    HRESULT IOleObject_SetExtent(DWORD aspect, SIZEL* size) noexcept;
    HRESULT IOleObject_GetExtent(DWORD aspect, SIZEL* size) noexcept;
    HRESULT IOleObject_Advise(IAdviseSink* sink, DWORD* cookie) noexcept;
    HRESULT IOleObject_Unadvise(DWORD cookie) noexcept;
    HRESULT IOleObject_EnumAdvise(IEnumSTATDATA** advises) noexcept;
    HRESULT IOleObject_GetMiscStatus(DWORD aspect, DWORD* status) noexcept;

    HRESULT IOleWindow_GetWindow(HWND* window) noexcept;
    HRESULT IOleInPlaceObject_InPlaceDeactivate() noexcept;
    HRESULT IOleInPlaceObject_UIDeactivate() noexcept;
    HRESULT IOleInPlaceObject_SetObjectRects(const RECT* position, const RECT* clip) noexcept;
    HRESULT IOleInPlaceObjectWindowless_OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam,
                                                        LRESULT* result) noexcept;

    HRESULT IOleInPlaceActiveObject_TranslateAccelerator(MSG* msg) noexcept;

    HRESULT IViewObject_Draw(DWORD aspect, LONG index, DVTARGETDEVICE* target, HDC targetInfo, HDC dc,
                             LPCRECTL bounds, LPCRECTL metafileBounds) noexcept;
    HRESULT IViewObject_SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) noexcept;
    HRESULT IViewObject_GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) noexcept;

    HRESULT IOleControl_GetControlInfo(CONTROLINFO* info) noexcept;
    HRESULT IOleControl_FreezeEvents(BOOL freeze) noexcept;

    // Keeps the control windowed whatever its container supports.
    bool m_bWindowOnly = false;
    // What IViewObjectEx::GetViewStatus answers (VIEWSTATUS_ flags).
    DWORD m_dwViewStatus = 0;

    bool m_bInPlaceActive = false;
    bool m_bUIActive = false;
    bool m_bWndLess = false;  // active without a window of its own
    RECT m_rcPos = {};        // as the container last placed it
    SIZEL m_sizeExtent;       // HIMETRIC

    CComPtr<IOleClientSite> m_spClientSite;
    CComPtr<IOleInPlaceSite> m_spInPlaceSite;
    CComPtr<IOleInPlaceSiteEx> m_spInPlaceSiteEx;                  // NULL unless the site has it
    CComPtr<IOleInPlaceSiteWindowless> m_spInPlaceSiteWindowless;  // NULL unless windowless
    CComPtr<IOleInPlaceFrame> m_spInPlaceFrame;
    CComPtr<IOleInPlaceUIWindow> m_spInPlaceUIWindow;
    CComPtr<IOleAdviseHolder> m_spOleAdviseHolder;
    CComPtr<IAdviseSink> m_spAdviseSink;
    DWORD m_dwViewAdviseAspects = 0;
    DWORD m_dwViewAdviseFlags = 0;
    LONG m_nFreezeEvents = 0;

protected:
    // Makes the control's window in `parent` at `position`; NULL on failure.
    virtual HWND CreateControlWindow(HWND parent, const RECT& position) = 0;
    // Asks the control object itself (its COM map) for an interface.
    virtual HRESULT ControlQueryInterface(REFIID iid, void** out) = 0;
    // Runs a message through the control's message map, windowless.
    virtual BOOL ProcessControlMessage(HWND container, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

    HRESULT UIActivate() noexcept;
    // The window that a windowless control's messages come from.
    HWND GetContainerWindow() const noexcept;
    // Draws into dc within the control window's client area.
    HRESULT DrawWindow(HDC dc) noexcept;

    HWND& m_hWndCD;

private:
    bool m_bRegionSet = false;
};
