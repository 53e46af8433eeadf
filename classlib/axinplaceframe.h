// CAxInPlaceFrame: the in-place frame and UI window that the control host
// gives a control in GetWindowContext. It has no tools, menus or status
// line to share; it keeps the active object that the control names when it
// becomes UI-active, until the control lets go.
#pragma once

#include <windows.h>
#include <oleidl.h>

#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"

class CAxInPlaceFrame : public CComObjectRoot, public IOleInPlaceFrame {
public:
    BEGIN_COM_MAP(CAxInPlaceFrame)
        COM_INTERFACE_ENTRY(IOleInPlaceFrame)
        COM_INTERFACE_ENTRY(IOleInPlaceUIWindow)
        COM_INTERFACE_ENTRY(IOleWindow)
    END_COM_MAP()

    // A new frame object over `window`, with one reference for the caller.
    static HRESULT Create(HWND window, REFIID iid, void** out) noexcept;

    // *** IOleWindow methods ***
    STDMETHOD(GetWindow)(HWND* window) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL /*enterMode*/) override { return E_NOTIMPL; }

    // *** IOleInPlaceUIWindow methods ***
    STDMETHOD(GetBorder)(LPRECT border) override;
    STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS /*widths*/) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS widths) override;
    STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* active, LPCOLESTR /*name*/) override;

    // *** IOleInPlaceFrame methods ***
    STDMETHOD(InsertMenus)(HMENU /*shared*/, LPOLEMENUGROUPWIDTHS /*widths*/) override { return E_NOTIMPL; }
    STDMETHOD(SetMenu)(HMENU /*shared*/, HOLEMENU /*descriptor*/, HWND /*activeObject*/) override { return S_OK; }
    STDMETHOD(RemoveMenus)(HMENU /*shared*/) override { return S_OK; }
    STDMETHOD(SetStatusText)(LPCOLESTR /*text*/) override { return S_OK; }
    STDMETHOD(EnableModeless)(BOOL /*enable*/) override { return S_OK; }
    STDMETHOD(TranslateAccelerator)(LPMSG /*msg*/, WORD /*id*/) override { return S_FALSE; }

    IOleInPlaceActiveObject* GetActiveObject() const noexcept { return m_spActiveObject; }

private:
    HWND m_hWnd = nullptr;
    CComPtr<IOleInPlaceActiveObject> m_spActiveObject;
};
