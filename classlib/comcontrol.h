// CComControl<T>: an ActiveX control with its own window class, message map
// and drawing, hosted in place by a container such as the control host
// window (axhostwindow.h).
//
// Writing a control. The class derives from the object root, from
// CComControl<T> and from the stock interface implementations, and lists
// them in its COM map, after its own interfaces, with
// COM_INTERFACE_ENTRIES_CONTROL():
//
//   class CMyView : public CComObjectRoot,
//                   public CComControl<CMyView>,
//                   public IViewObjectExImpl<CMyView>,
//                   public IOleInPlaceObjectWindowlessImpl<CMyView>,
//                   public IOleInPlaceActiveObjectImpl<CMyView>,
//                   public IOleControlImpl<CMyView>,
//                   public IOleObjectImpl<CMyView> {
//   public:
//       CMyView() { m_bWindowOnly = true; }     // only for a control that needs its window
//
//       BEGIN_COM_MAP(CMyView)
//           COM_INTERFACE_ENTRIES_CONTROL()
//       END_COM_MAP()
//
//       BEGIN_MSG_MAP(CMyView)
//           MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
//           CHAIN_MSG_MAP(CComControl<CMyView>)   // painting, focus, mouse activation
//       ALT_MSG_MAP(1)                            // a CContainedWindow child's messages
//       END_MSG_MAP()
//
//       HRESULT OnDrawAdvanced(ATL_DRAWINFO& di) override;   // di.hdcDraw, *di.prcBounds
//   };
//
// Objects are made with CComObject<CMyView>::CreateInstance. The window is
// a child of the container's window of T's class (DECLARE_WND_CLASS, by
// default CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS with the window colour), made
// at in-place activation and destroyed at deactivation or with the object.
// Painting it calls OnDrawAdvanced with the client rectangle; a container
// drawing through IViewObject::Draw passes its own DC and bounds.
//
// Windowless, the control has no window (m_hWnd stays NULL): the container
// passes messages to the same map with its own window as hWnd, mouse
// positions in its client coordinates; the control's rectangle is m_rcPos.
// Handlers pass a message on with DefWindowProc, which then goes to the
// site's OnDefWindowMessage; focus and capture go through SetControlFocus
// and SetControlCapture.
#pragma once

#include <windows.h>

#include "classlib/comcontrolbase.h"
#include "classlib/commap.h"
#include "classlib/messagemap.h"
#include "classlib/windowimpl.h"

// The COM map entries of the stock interfaces that every control offers,
// in the order containers look for them. IOleWindow is inherited twice,
// so it names the path.
#define COM_INTERFACE_ENTRIES_CONTROL()                                 \
    COM_INTERFACE_ENTRY(IViewObjectEx)                                  \
    COM_INTERFACE_ENTRY(IViewObject2)                                   \
    COM_INTERFACE_ENTRY(IViewObject)                                    \
    COM_INTERFACE_ENTRY(IOleInPlaceObjectWindowless)                    \
    COM_INTERFACE_ENTRY(IOleInPlaceObject)                              \
    COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObjectWindowless)       \
    COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)                        \
    COM_INTERFACE_ENTRY(IOleControl)                                    \
    COM_INTERFACE_ENTRY(IOleObject)

template <class T, class TWinBase = CWindowImpl<T>>
class CComControl : public TWinBase, public CComControlBase {
public:
    CComControl() noexcept : CComControlBase(this->m_hWnd) {}

    BEGIN_MSG_MAP(CComControl)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_PRINTCLIENT, OnPrintClient)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
        MESSAGE_HANDLER(WM_MOUSEACTIVATE, OnMouseActivate)
    END_MSG_MAP()

    // The default handling of a message: the window's procedure, or the
    // container's default handling while windowless.
    LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) noexcept {
        if (m_bWndLess) {
            LRESULT result = 0;
            if (m_spInPlaceSiteWindowless) m_spInPlaceSiteWindowless->OnDefWindowMessage(uMsg, wParam, lParam, &result);
            return result;
        }
        return TWinBase::DefWindowProc(uMsg, wParam, lParam);
    }
    LRESULT DefWindowProc() noexcept {
        const MSG* msg = this->m_pCurrentMsg;
        return msg ? DefWindowProc(msg->message, msg->wParam, msg->lParam) : 0;
    }

protected:
    HWND CreateControlWindow(HWND parent, const RECT& position) override {
        return static_cast<T*>(this)->Create(parent, position);
    }
    HRESULT ControlQueryInterface(REFIID iid, void** out) override {
        return static_cast<T*>(this)->GetUnknown()->QueryInterface(iid, out);
    }
    BOOL ProcessControlMessage(HWND container, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        MSG current = {container, msg, wParam, lParam, 0, {0, 0}};
        const MSG* outer = this->m_pCurrentMsg;
        this->m_pCurrentMsg = &current;
        BOOL handled = static_cast<T*>(this)->ProcessWindowMessage(container, msg, wParam, lParam, result, 0);
        this->m_pCurrentMsg = outer;
        return handled;
    }
};
