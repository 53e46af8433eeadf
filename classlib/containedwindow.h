// CContainedWindow: a child window whose messages first go through its
// parent object's message map, under an alternate map id, and then to the
// child's own window procedure (what the map leaves unhandled, or a handler
// passes on with bHandled = FALSE or calls through DefWindowProc).
//
// Either the parent makes the child through Create, which superclasses the
// given window class ("Edit", "RichEdit20W", ...) so that even WM_NCCREATE
// and WM_CREATE pass through the map, or the child already exists (a
// dialog's control) and SubclassWindow puts the map in front of its
// procedure. The child finds its object through a window property, so its
// own user data stays free. At WM_NCDESTROY, at UnsubclassWindow and when
// the object is destroyed, the child's procedure is put back; when someone
// else has subclassed the child above us since, our procedure stays in the
// chain but only passes messages on.
#pragma once

#include <windows.h>

#include <utility>

#include "classlib/basemodule.h"
#include "classlib/messagemap.h"
#include "classlib/window.h"

namespace classlib_detail {

// The superclass of className whose procedure is windowProc, registered on
// first use; answers its atom (0 on failure) and the original procedure.
ATOM RegisterContainedClass(LPCWSTR className, WNDPROC windowProc, WNDPROC* superProc) noexcept;

// The child's object, and the procedure our own passes messages to.
extern const WCHAR kContainedObjectProp[];
extern const WCHAR kContainedSuperProp[];

}  // namespace classlib_detail

template <class TBase = CWindow>
class CContainedWindowT : public TBase {
public:
    CContainedWindowT(CMessageMap* object, DWORD msgMapId = 0) noexcept
        : TBase(nullptr), m_lpszClassName(TBase::GetWndClassName()), m_pObject(object), m_dwMsgMapID(msgMapId) {}
    CContainedWindowT(LPCWSTR className, CMessageMap* object, DWORD msgMapId = 0) noexcept
        : TBase(nullptr), m_lpszClassName(className), m_pObject(object), m_dwMsgMapID(msgMapId) {}
    ~CContainedWindowT() { Release(); }
    CContainedWindowT(const CContainedWindowT&) = delete;
    CContainedWindowT& operator=(const CContainedWindowT&) = delete;

    // Changes the alternate map the child's messages go through.
    void SwitchMessageMap(DWORD msgMapId) noexcept { m_dwMsgMapID = msgMapId; }

    // Makes the child as a window of the class given at construction.
    HWND Create(HWND parent, CRectArg rect = nullptr, LPCWSTR windowName = nullptr, DWORD style = 0,
                DWORD exStyle = 0, CMenuOrID menuOrId = CMenuOrID(), LPVOID createParam = nullptr) noexcept {
        if (this->m_hWnd || !m_lpszClassName) {
            ::SetLastError(this->m_hWnd ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        WNDPROC superProc = nullptr;
        ATOM atom = classlib_detail::RegisterContainedClass(m_lpszClassName, &WindowProc, &superProc);
        if (!atom) return nullptr;
        m_pfnSuperWindowProc = superProc;
        const RECT* r = rect.Get();
        CContainedWindowT* outer = std::exchange(t_creating, this);
        HWND hwnd = ::CreateWindowExW(exStyle, MAKEINTATOM(atom), windowName, style, r ? r->left : CW_USEDEFAULT,
                                      r ? r->top : CW_USEDEFAULT, r ? r->right - r->left : CW_USEDEFAULT,
                                      r ? r->bottom - r->top : CW_USEDEFAULT, parent, menuOrId.Get(),
                                      AtlBaseModule.GetModuleInstance(), createParam);
        t_creating = outer;
        return hwnd;
    }

    // Puts the map in front of an existing window's procedure.
    BOOL SubclassWindow(HWND hwnd) noexcept {
        if (this->m_hWnd || !::IsWindow(hwnd) || ::GetPropW(hwnd, classlib_detail::kContainedSuperProp)) {
            ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        auto superProc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
        if (!superProc || !Bind(hwnd, superProc)) return FALSE;
        if (!::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc))) {
            Unbind(hwnd, false);
            return FALSE;
        }
        return TRUE;
    }

    // Gives the child back its own procedure. Without force, answers NULL
    // and changes nothing when another subclass sits on top of ours.
    HWND UnsubclassWindow(BOOL force = FALSE) noexcept {
        HWND hwnd = this->m_hWnd;
        if (!hwnd) return nullptr;
        if (!force && !IsOnTop(hwnd)) return nullptr;
        Unbind(hwnd, true);
        return hwnd;
    }

    // The child's own procedure, for handlers that want its answer.
    LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) noexcept {
        WNDPROC proc = m_pfnSuperWindowProc ? m_pfnSuperWindowProc : ::DefWindowProcW;
        return ::CallWindowProcW(proc, this->m_hWnd, uMsg, wParam, lParam);
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<CContainedWindowT*>(::GetPropW(hwnd, classlib_detail::kContainedObjectProp));
        auto superProc = reinterpret_cast<WNDPROC>(::GetPropW(hwnd, classlib_detail::kContainedSuperProp));
        if (!self) {
            // The child being made by Create takes its object at its first
            // message; any other has lost its object and only passes on.
            if (!superProc && t_creating) {
                self = std::exchange(t_creating, nullptr);
                superProc = self->m_pfnSuperWindowProc;
                if (!self->Bind(hwnd, superProc)) return ::CallWindowProcW(superProc, hwnd, uMsg, wParam, lParam);
            } else {
                LRESULT result = ::CallWindowProcW(superProc ? superProc : ::DefWindowProcW, hwnd, uMsg, wParam, lParam);
                if (uMsg == WM_NCDESTROY) ::RemovePropW(hwnd, classlib_detail::kContainedSuperProp);
                return result;
            }
        }
        // The parent's handler may destroy the parent and with it this
        // object, so nothing of self is used after the map but on WM_NCDESTROY,
        // which the parent's own destruction reaches only after its children's.
        LRESULT result = 0;
        BOOL handled = self->m_pObject &&
                       self->m_pObject->ProcessWindowMessage(hwnd, uMsg, wParam, lParam, result, self->m_dwMsgMapID);
        if (uMsg == WM_NCDESTROY) {
            LRESULT defaultResult = ::CallWindowProcW(superProc, hwnd, uMsg, wParam, lParam);
            if (!handled) result = defaultResult;
            self = static_cast<CContainedWindowT*>(::GetPropW(hwnd, classlib_detail::kContainedObjectProp));
            if (self) self->Unbind(hwnd, true);
            ::RemovePropW(hwnd, classlib_detail::kContainedSuperProp);
        } else if (!handled) {
            result = ::CallWindowProcW(superProc, hwnd, uMsg, wParam, lParam);
        }
        return result;
    }

    LPCWSTR m_lpszClassName;
    CMessageMap* m_pObject;
    DWORD m_dwMsgMapID;
    WNDPROC m_pfnSuperWindowProc = nullptr;

private:
    bool Bind(HWND hwnd, WNDPROC superProc) noexcept {
        if (!::SetPropW(hwnd, classlib_detail::kContainedSuperProp, reinterpret_cast<HANDLE>(superProc)) ||
            !::SetPropW(hwnd, classlib_detail::kContainedObjectProp, this)) {
            ::RemovePropW(hwnd, classlib_detail::kContainedSuperProp);
            return false;
        }
        this->m_hWnd = hwnd;
        m_pfnSuperWindowProc = superProc;
        return true;
    }

    // Lets go of the child; with restore, puts its procedure back when ours
    // is on top, else leaves ours in the chain to pass messages on.
    void Unbind(HWND hwnd, bool restore) noexcept {
        ::RemovePropW(hwnd, classlib_detail::kContainedObjectProp);
        if (restore && IsOnTop(hwnd)) {
            ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
            ::RemovePropW(hwnd, classlib_detail::kContainedSuperProp);
        }
        this->m_hWnd = nullptr;
    }

    static bool IsOnTop(HWND hwnd) noexcept {
        return reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) == &WindowProc;
    }

    void Release() noexcept {
        if (this->m_hWnd && ::IsWindow(this->m_hWnd)) Unbind(this->m_hWnd, true);
        this->m_hWnd = nullptr;
    }

    static inline thread_local CContainedWindowT* t_creating = nullptr;
};

using CContainedWindow = CContainedWindowT<CWindow>;
