// CWindowImpl<T>: a window whose messages go through T's message map.
//
// The window class is T's GetWndClassInfo (DECLARE_WND_CLASS and friends,
// wndclassinfo.h), registered when the first window of T is made. The
// window finds its object without any table: Create notes the object in a
// slot of the creating thread, the window's very first message (which comes
// inside CreateWindowEx, before WM_NCCREATE on some windows) takes it from
// there into the window's user data (GWLP_USERDATA, ours since the class is
// ours), and every later message reads it back. The creation parameter thus
// stays the caller's, and WM_NCCREATE and WM_CREATE reach the map.
//
// Messages the map leaves unhandled go to DefWindowProcW or, for a
// superclass, to the original class's procedure; WM_NCDESTROY always goes
// there too, so a superclassed control frees its own state. Once
// WM_NCDESTROY has been processed and no other message of the window is
// still being handled further up the stack, the object lets go of the handle
// and OnFinalMessage(hwnd) runs: the place where an object may delete
// itself. An object destroyed while its window lives unhooks the window
// from itself (its procedure reverts to the default one) and destroys it.
#pragma once

#include <windows.h>

#include <utility>

#include "classlib/basemodule.h"
#include "classlib/messagemap.h"
#include "classlib/window.h"
#include "classlib/wndclassinfo.h"

// Default styles: a style of 0 given to Create takes these.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits {
public:
    static DWORD GetWndStyle(DWORD style) noexcept { return style ? style : t_dwStyle; }
    static DWORD GetWndExStyle(DWORD exStyle) noexcept { return exStyle ? exStyle : t_dwExStyle; }
};

using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;
using CFrameWinTraits = CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                   WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>;
// The styles given to Create, as they stand.
using CNullTraits = CWinTraits<0, 0>;

// What windows and dialogs with message maps share: the message being
// handled, and the end of the object's hold on its window.
template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap {
public:
    CWindowImplRoot() noexcept : TBase(nullptr) {}
    CWindowImplRoot(const CWindowImplRoot&) = delete;
    CWindowImplRoot& operator=(const CWindowImplRoot&) = delete;

    // Called once the window is gone and the object has let go of it.
    virtual void OnFinalMessage(HWND /*hWnd*/) {}

    // The message being handled, NULL between messages.
    const MSG* GetCurrentMessage() const noexcept { return m_pCurrentMsg; }

protected:
    // Runs one message through map 0 with the bookkeeping above; answers
    // whether the map handled it. Afterwards the caller must not touch the
    // object when *final is set: OnFinalMessage may have deleted it.
    BOOL RouteMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        MSG current = {hwnd, uMsg, wParam, lParam, 0, {0, 0}};
        const MSG* outer = std::exchange(m_pCurrentMsg, &current);
        BOOL handled = this->ProcessWindowMessage(hwnd, uMsg, wParam, lParam, result, 0);
        m_pCurrentMsg = outer;
        return handled;
    }
    // After the window's last message: lets go of the handle and runs
    // OnFinalMessage, at once or when the outermost message ends.
    void EndMessage(HWND hwnd, UINT uMsg) {
        if (uMsg == WM_NCDESTROY) m_bDestroyed = true;
        if (m_pCurrentMsg || !m_bDestroyed) return;
        m_bDestroyed = false;
        this->m_hWnd = nullptr;
        OnFinalMessage(hwnd);
    }

    const MSG* m_pCurrentMsg = nullptr;
    bool m_bDestroyed = false;
};

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase> {
public:
    using WinTraits = TWinTraits;

    ~CWindowImplBaseT() override { ReleaseWindow(); }

    static DWORD GetWndStyle(DWORD style) noexcept { return TWinTraits::GetWndStyle(style); }
    static DWORD GetWndExStyle(DWORD exStyle) noexcept { return TWinTraits::GetWndExStyle(exStyle); }

    // The procedure behind the map, for handlers that want the default answer.
    LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) noexcept {
        return ::CallWindowProcW(m_pfnSuperWindowProc, this->m_hWnd, uMsg, wParam, lParam);
    }
    LRESULT DefWindowProc() noexcept {
        const MSG* msg = this->m_pCurrentMsg;
        return msg ? DefWindowProc(msg->message, msg->wParam, msg->lParam) : 0;
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<CWindowImplBaseT*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) {
            self = std::exchange(t_creating, nullptr);
            // A window of our class made without Create has no object.
            if (!self) return ::DefWindowProcW(hwnd, uMsg, wParam, lParam);
            self->m_hWnd = hwnd;
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        LRESULT result = 0;
        BOOL handled = self->RouteMessage(hwnd, uMsg, wParam, lParam, result);
        if (uMsg == WM_NCDESTROY) {
            LRESULT defaultResult = ::CallWindowProcW(self->m_pfnSuperWindowProc, hwnd, uMsg, wParam, lParam);
            if (!handled) result = defaultResult;
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        } else if (!handled) {
            result = ::CallWindowProcW(self->m_pfnSuperWindowProc, hwnd, uMsg, wParam, lParam);
        }
        self->EndMessage(hwnd, uMsg);
        return result;
    }

protected:
    // Makes the window; one window per object at a time.
    HWND Create(ATOM atom, HWND parent, CRectArg rect, LPCWSTR windowName, DWORD style, DWORD exStyle,
                CMenuOrID menuOrId, LPVOID createParam) noexcept {
        if (this->m_hWnd) {
            ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        const RECT* r = rect.Get();
        CWindowImplBaseT* outer = std::exchange(t_creating, this);
        HWND hwnd = ::CreateWindowExW(exStyle, MAKEINTATOM(atom), windowName, style, r ? r->left : CW_USEDEFAULT,
                                      r ? r->top : CW_USEDEFAULT, r ? r->right - r->left : CW_USEDEFAULT,
                                      r ? r->bottom - r->top : CW_USEDEFAULT, parent, menuOrId.Get(),
                                      AtlBaseModule.GetModuleInstance(), createParam);
        t_creating = outer;
        // A failed creation has been through WM_NCDESTROY: the object may be gone.
        if (!hwnd) return nullptr;
        if (this->m_hWnd != hwnd) {
            // The class's procedure is not ours, so the map would never run.
            ::DestroyWindow(hwnd);
            ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        return hwnd;
    }

    WNDPROC m_pfnSuperWindowProc = ::DefWindowProcW;

private:
    void ReleaseWindow() noexcept {
        HWND hwnd = this->m_hWnd;
        if (!hwnd || !::IsWindow(hwnd)) return;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
        this->m_hWnd = nullptr;
        ::DestroyWindow(hwnd);
    }

    // The object whose window is being made on this thread.
    static inline thread_local CWindowImplBaseT* t_creating = nullptr;
};

using CWindowImplBase = CWindowImplBaseT<CWindow, CControlWinTraits>;

template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
public:
    DECLARE_WND_CLASS(nullptr)

    HWND Create(HWND parent, CRectArg rect = nullptr, LPCWSTR windowName = nullptr, DWORD style = 0,
                DWORD exStyle = 0, CMenuOrID menuOrId = CMenuOrID(), LPVOID createParam = nullptr) noexcept {
        ATOM atom = T::GetWndClassInfo().Register(&Base::WindowProc, &this->m_pfnSuperWindowProc);
        if (!atom) return nullptr;
        return Base::Create(atom, parent, rect, windowName, T::GetWndStyle(style), T::GetWndExStyle(exStyle),
                            menuOrId, createParam);
    }

private:
    using Base = CWindowImplBaseT<TBase, TWinTraits>;
};
