#include "classlib/window.h"

#include "classlib/basemodule.h"

HWND CWindow::Create(LPCWSTR className, HWND parent, CRectArg rect, LPCWSTR windowName, DWORD style,
                     DWORD exStyle, CMenuOrID menuOrId, LPVOID createParam) noexcept {
    const RECT* r = rect.Get();
    m_hWnd = ::CreateWindowExW(exStyle, className, windowName, style, r ? r->left : CW_USEDEFAULT,
                               r ? r->top : CW_USEDEFAULT, r ? r->right - r->left : CW_USEDEFAULT,
                               r ? r->bottom - r->top : CW_USEDEFAULT, parent, menuOrId.Get(),
                               AtlBaseModule.GetModuleInstance(), createParam);
    return m_hWnd;
}

BOOL CWindow::DestroyWindow() noexcept {
    if (!::DestroyWindow(m_hWnd)) return FALSE;
    m_hWnd = nullptr;
    return TRUE;
}
