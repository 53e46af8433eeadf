// IOleInPlaceObjectWindowless, with IOleInPlaceObject and IOleWindow, for a
// control class T built on CComControl. SetObjectRects moves and sizes the
// control's window, or only records the rectangle when it runs windowless;
// a class that overrides it calls this one for that handling.
// OnWindowMessage runs a windowless control's messages through T's map.
#pragma once

#include <windows.h>
#include <ocidl.h>

template <class T>
class IOleInPlaceObjectWindowlessImpl : public IOleInPlaceObjectWindowless {
public:
    // *** IOleWindow methods ***
    STDMETHOD(GetWindow)(HWND* window) override { return Self()->IOleWindow_GetWindow(window); }
    STDMETHOD(ContextSensitiveHelp)(BOOL /*enterMode*/) override { return E_NOTIMPL; }

    // *** IOleInPlaceObject methods ***
    STDMETHOD(InPlaceDeactivate)() override { return Self()->IOleInPlaceObject_InPlaceDeactivate(); }
    STDMETHOD(UIDeactivate)() override { return Self()->IOleInPlaceObject_UIDeactivate(); }
    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) override {
        return Self()->IOleInPlaceObject_SetObjectRects(position, clip);
    }
    STDMETHOD(ReactivateAndUndo)() override { return E_NOTIMPL; }

    // *** IOleInPlaceObjectWindowless methods ***
    STDMETHOD(OnWindowMessage)(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return Self()->IOleInPlaceObjectWindowless_OnWindowMessage(msg, wParam, lParam, result);
    }
    STDMETHOD(GetDropTarget)(IDropTarget** target) override {
        if (!target) return E_POINTER;
        *target = nullptr;
        return E_NOTIMPL;
    }

private:
    T* Self() noexcept { return static_cast<T*>(this); }
};
