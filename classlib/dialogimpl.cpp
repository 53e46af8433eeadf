#include "classlib/dialogimpl.h"

#include <utility>

#include "classlib/basemodule.h"

namespace {

const WCHAR kDialogObjectProp[] = L"ClassLib.Dialog";

// The dialog being made on this thread.
thread_local CDialogImplBase* t_creating = nullptr;

// Messages whose answer is the dialog procedure's own result rather than
// DWLP_MSGRESULT.
bool AnswersDirectly(UINT uMsg) noexcept {
    switch (uMsg) {
    case WM_INITDIALOG:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    default:
        return false;
    }
}

}  // namespace

CDialogImplBase::~CDialogImplBase() {
    // A dialog outliving its object would call into freed memory.
    if (HWND hwnd = std::exchange(m_hWnd, nullptr)) {
        if (::IsWindow(hwnd)) {
            ::RemovePropW(hwnd, kDialogObjectProp);
            if (m_bModal) ::EndDialog(hwnd, IDCANCEL);
            else ::DestroyWindow(hwnd);
        }
    }
}

BOOL CDialogImplBase::EndDialog(INT_PTR result) noexcept {
    if (!m_hWnd) return FALSE;
    return m_bModal ? ::EndDialog(m_hWnd, result) : ::DestroyWindow(m_hWnd);
}

INT_PTR CDialogImplBase::DoModal(LPCWSTR templateName, HWND owner, LPARAM initParam) noexcept {
    if (m_hWnd) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    m_bModal = true;
    CDialogImplBase* outer = std::exchange(t_creating, this);
    INT_PTR result =
        ::DialogBoxParamW(AtlBaseModule.GetResourceInstance(), templateName, owner, DialogProc, initParam);
    t_creating = outer;
    return result;
}

HWND CDialogImplBase::Create(LPCWSTR templateName, HWND parent, LPARAM initParam) noexcept {
    if (m_hWnd) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    m_bModal = false;
    CDialogImplBase* outer = std::exchange(t_creating, this);
    HWND hwnd =
        ::CreateDialogParamW(AtlBaseModule.GetResourceInstance(), templateName, parent, DialogProc, initParam);
    t_creating = outer;
    // A dialog destroyed while it was being set up may still come back as a
    // handle (the object may be gone too).
    if (hwnd && !::IsWindow(hwnd)) return nullptr;
    return hwnd;
}

INT_PTR CALLBACK CDialogImplBase::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CDialogImplBase*>(::GetPropW(hwnd, kDialogObjectProp));
    if (!self) {
        self = std::exchange(t_creating, nullptr);
        if (!self) return FALSE;
        if (!::SetPropW(hwnd, kDialogObjectProp, self)) {
            // Without its object the dialog cannot work: end it at once.
            if (self->m_bModal) ::EndDialog(hwnd, -1);
            else ::DestroyWindow(hwnd);
            return FALSE;
        }
        self->m_hWnd = hwnd;
    }

    if (uMsg == WM_INITDIALOG && !self->BeforeInitDialog()) {
        if (self->m_bModal) ::EndDialog(hwnd, -1);
        else ::DestroyWindow(hwnd);
        return FALSE;
    }

    LRESULT result = 0;
    BOOL handled = self->RouteMessage(hwnd, uMsg, wParam, lParam, result);
    if (uMsg == WM_NCDESTROY) {
        ::RemovePropW(hwnd, kDialogObjectProp);
        handled = FALSE;
    }
    self->EndMessage(hwnd, uMsg);
    // From here on the object may be gone (OnFinalMessage).

    if (!handled) return uMsg == WM_INITDIALOG ? TRUE : FALSE;
    if (AnswersDirectly(uMsg)) return static_cast<INT_PTR>(result);
    ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}
