// IOleInPlaceActiveObject for a control class T built on CComControl: the
// frame offers keystrokes through TranslateAccelerator, which goes to the
// class's OnTranslateAccelerator; there are no tools or menus to arrange.
#pragma once

#include <windows.h>
#include <oleidl.h>

template <class T>
class IOleInPlaceActiveObjectImpl : public IOleInPlaceActiveObject {
public:
    // *** IOleWindow methods ***
    STDMETHOD(GetWindow)(HWND* window) override { return Self()->IOleWindow_GetWindow(window); }
    STDMETHOD(ContextSensitiveHelp)(BOOL /*enterMode*/) override { return E_NOTIMPL; }

    // *** IOleInPlaceActiveObject methods ***
    STDMETHOD(TranslateAccelerator)(LPMSG msg) override {
        return Self()->IOleInPlaceActiveObject_TranslateAccelerator(msg);
    }
    STDMETHOD(OnFrameWindowActivate)(BOOL /*activate*/) override { return S_OK; }
    STDMETHOD(OnDocWindowActivate)(BOOL /*activate*/) override { return S_OK; }
    STDMETHOD(ResizeBorder)(LPCRECT /*border*/, IOleInPlaceUIWindow* /*window*/, BOOL /*frameWindow*/) override {
        return S_OK;
    }
    STDMETHOD(EnableModeless)(BOOL /*enable*/) override { return S_OK; }

private:
    T* Self() noexcept { return static_cast<T*>(this); }
};
