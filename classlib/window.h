// CWindow: a thin wrapper of a window handle with the helpers the panel,
// the views and the dialogs use. It owns nothing: copying it copies the
// handle, and destroying the wrapper leaves the window alone.
#pragma once

#include <windows.h>

#include <cstddef>

// A rectangle argument that may be left out: NULL stands for the system's
// default position and size (CW_USEDEFAULT).
class CRectArg {
public:
    CRectArg() noexcept = default;
    CRectArg(const RECT& rect) noexcept : m_rect(&rect) {}
    CRectArg(const RECT* rect) noexcept : m_rect(rect) {}
    CRectArg(std::nullptr_t) noexcept {}

    const RECT* Get() const noexcept { return m_rect; }

private:
    const RECT* m_rect = nullptr;
};

// The menu of a top-level window or the control id of a child window,
// which CreateWindowEx takes in the same argument.
class CMenuOrID {
public:
    CMenuOrID() noexcept = default;
    CMenuOrID(HMENU menu) noexcept : m_menu(menu) {}
    CMenuOrID(UINT id) noexcept : m_menu(reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))) {}
    CMenuOrID(int id) noexcept : CMenuOrID(static_cast<UINT>(id)) {}

    HMENU Get() const noexcept { return m_menu; }

private:
    HMENU m_menu = nullptr;
};

class CWindow {
public:
    CWindow(HWND hwnd = nullptr) noexcept : m_hWnd(hwnd) {}
    CWindow& operator=(HWND hwnd) noexcept {
        m_hWnd = hwnd;
        return *this;
    }
    operator HWND() const noexcept { return m_hWnd; }

    static LPCWSTR GetWndClassName() noexcept { return nullptr; }

    void Attach(HWND hwnd) noexcept { m_hWnd = hwnd; }
    HWND Detach() noexcept {
        HWND hwnd = m_hWnd;
        m_hWnd = nullptr;
        return hwnd;
    }

    // Creates a window of an existing class; the wrapper takes its handle.
    HWND Create(LPCWSTR className, HWND parent, CRectArg rect = nullptr, LPCWSTR windowName = nullptr,
                DWORD style = 0, DWORD exStyle = 0, CMenuOrID menuOrId = CMenuOrID(),
                LPVOID createParam = nullptr) noexcept;
    // Destroys the window; the wrapper forgets the handle when that worked.
    BOOL DestroyWindow() noexcept;

    BOOL IsWindow() const noexcept { return ::IsWindow(m_hWnd); }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const noexcept {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const noexcept {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const noexcept {
        return ::SendDlgItemMessageW(m_hWnd, id, message, wParam, lParam);
    }

    HWND GetDlgItem(int id) const noexcept { return ::GetDlgItem(m_hWnd, id); }
    int GetDlgCtrlID() const noexcept { return ::GetDlgCtrlID(m_hWnd); }
    HWND GetParent() const noexcept { return ::GetParent(m_hWnd); }

    BOOL SetWindowText(LPCWSTR text) const noexcept { return ::SetWindowTextW(m_hWnd, text); }
    int GetWindowText(LPWSTR buffer, int size) const noexcept { return ::GetWindowTextW(m_hWnd, buffer, size); }
    int GetWindowTextLength() const noexcept { return ::GetWindowTextLengthW(m_hWnd); }

    BOOL GetClientRect(LPRECT rect) const noexcept { return ::GetClientRect(m_hWnd, rect); }
    BOOL GetWindowRect(LPRECT rect) const noexcept { return ::GetWindowRect(m_hWnd, rect); }
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) const noexcept {
        return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    BOOL SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) const noexcept {
        return ::SetWindowPos(m_hWnd, insertAfter, x, y, cx, cy, flags);
    }
    BOOL ShowWindow(int command) const noexcept { return ::ShowWindow(m_hWnd, command); }
    BOOL EnableWindow(BOOL enable = TRUE) const noexcept { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const noexcept { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsWindowVisible() const noexcept { return ::IsWindowVisible(m_hWnd); }
    HWND SetFocus() const noexcept { return ::SetFocus(m_hWnd); }
    BOOL Invalidate(BOOL erase = TRUE) const noexcept { return ::InvalidateRect(m_hWnd, nullptr, erase); }

    void SetFont(HFONT font, BOOL redraw = TRUE) const noexcept {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw, 0));
    }
    HFONT GetFont() const noexcept { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }

    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) const noexcept {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) const noexcept { return ::KillTimer(m_hWnd, id); }

    LONG_PTR GetWindowLongPtr(int index) const noexcept { return ::GetWindowLongPtrW(m_hWnd, index); }
    LONG_PTR SetWindowLongPtr(int index, LONG_PTR value) const noexcept {
        return ::SetWindowLongPtrW(m_hWnd, index, value);
    }
    DWORD GetStyle() const noexcept { return static_cast<DWORD>(GetWindowLongPtr(GWL_STYLE)); }
    DWORD GetExStyle() const noexcept { return static_cast<DWORD>(GetWindowLongPtr(GWL_EXSTYLE)); }

    HWND m_hWnd;
};
