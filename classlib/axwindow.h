// CAxWindow: a CWindow for a control host window ("AtlAxWin71", registered
// by AtlAxWinInit) that asks the window's host object for its control.
// Every call works across modules and subclassing, through a registered
// message that only host windows answer.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "classlib/axhostwindow.h"
#include "classlib/window.h"

class CAxWindow : public CWindow {
public:
    CAxWindow(HWND hwnd = nullptr) noexcept : CWindow(hwnd) {}
    CAxWindow& operator=(HWND hwnd) noexcept {
        m_hWnd = hwnd;
        return *this;
    }

    static LPCWSTR GetWndClassName() noexcept { return CAxHostWindow::kClassName; }

    // Makes a host window; AtlAxWinInit must have run.
    HWND Create(HWND parent, CRectArg rect = nullptr, LPCWSTR windowName = nullptr, DWORD style = 0,
                DWORD exStyle = 0, CMenuOrID menuOrId = CMenuOrID(), LPVOID createParam = nullptr) noexcept {
        return CWindow::Create(GetWndClassName(), parent, rect, windowName, style, exStyle, menuOrId, createParam);
    }

    // Activates `control` in place in the window, releasing the control it
    // held before. hostUnknown (may be NULL) receives the host object's
    // IUnknown with one reference for the caller, NULL on failure.
    // E_INVALIDARG when the window is no host window.
    HRESULT AttachControl(IUnknown* control, IUnknown** hostUnknown) noexcept;

    // The host object or the control, asked for `iid`.
    HRESULT QueryHost(REFIID iid, void** out) const noexcept;
    HRESULT QueryControl(REFIID iid, void** out) const noexcept;
    template <class Q>
    HRESULT QueryHost(Q** out) const noexcept {
        return QueryHost(__uuidof(Q), reinterpret_cast<void**>(out));
    }
    template <class Q>
    HRESULT QueryControl(Q** out) const noexcept {
        return QueryControl(__uuidof(Q), reinterpret_cast<void**>(out));
    }

private:
    HRESULT Request(classlib_detail::CAxHostRequest& request) const noexcept;
    HRESULT Query(classlib_detail::CAxHostRequest::Kind kind, REFIID iid, void** out) const noexcept;
};
