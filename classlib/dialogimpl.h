// CDialogImpl<T>: a dialog from T's template (T::IDD in the resource
// instance) whose messages go through T's message map.
//
// The dialog procedure finds its object the way CWindowImpl does: DoModal
// and Create note the object in a slot of the thread, the dialog's first
// message takes it from there, and a window property keeps it (the dialog's
// own user data stays free). What the map handles is answered the way the
// dialog manager wants: directly for WM_INITDIALOG, WM_CTLCOLOR* and the
// other messages whose answer is the procedure's result, through
// DWLP_MSGRESULT for all others (WM_NOTIFY and so on). Unhandled messages go
// to the dialog manager's default handling; an unhandled WM_INITDIALOG gives
// the first control the focus.
//
// A modal dialog ends with EndDialog(result), which DoModal answers; a
// modeless one made with Create ends when its window is destroyed. After
// WM_NCDESTROY the object lets go of the window and OnFinalMessage runs.
#pragma once

#include <windows.h>

#include "classlib/windowimpl.h"

class CDialogImplBase : public CWindowImplRoot<CWindow> {
public:
    ~CDialogImplBase() override;

    // Ends a modal dialog with the result that DoModal answers; destroys a
    // modeless one.
    BOOL EndDialog(INT_PTR result) noexcept;

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

protected:
    INT_PTR DoModal(LPCWSTR templateName, HWND owner, LPARAM initParam) noexcept;
    HWND Create(LPCWSTR templateName, HWND parent, LPARAM initParam) noexcept;

    // Runs at WM_INITDIALOG before the map sees it. Answering false ends the
    // dialog with -1 (a modeless one is destroyed) without the map's
    // WM_INITDIALOG handler running.
    virtual bool BeforeInitDialog() { return true; }

private:
    bool m_bModal = false;
};

template <class T, class TBase = CDialogImplBase>
class CDialogImpl : public TBase {
public:
    // Shows the dialog and answers EndDialog's result; -1 when it could not
    // be made (no template, a dialog already shown by this object).
    INT_PTR DoModal(HWND owner = ::GetActiveWindow(), LPARAM initParam = 0) noexcept {
        return TBase::DoModal(MAKEINTRESOURCEW(T::IDD), owner, initParam);
    }
    // Makes the dialog modeless; NULL when that failed.
    HWND Create(HWND parent, LPARAM initParam = 0) noexcept {
        return TBase::Create(MAKEINTRESOURCEW(T::IDD), parent, initParam);
    }
};
