#include "tests/common/modalanswer.h"

namespace {

// The answerer of this thread; boxes are modal, so there is one at a time.
thread_local CModalAnswer* t_current = nullptr;

std::wstring WindowText(HWND window) {
    WCHAR text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

}  // namespace

CModalAnswer::CModalAnswer(int button) : m_button(button) {
    t_current = this;
    m_hook = SetWindowsHookExW(WH_CBT, OnCbt, nullptr, GetCurrentThreadId());
}

CModalAnswer::~CModalAnswer() {
    if (m_hook) UnhookWindowsHookEx(m_hook);
    t_current = nullptr;
}

LRESULT CALLBACK CModalAnswer::OnCbt(int code, WPARAM wParam, LPARAM lParam) {
    CModalAnswer* self = t_current;
    if (code == HCBT_ACTIVATE && self) {
        HWND box = reinterpret_cast<HWND>(wParam);
        WCHAR className[16] = {};
        GetClassNameW(box, className, 16);
        // Wine also reports here the activation of other processes' dialogs
        // (other tests running beside this one); only this thread's count.
        bool ours = GetWindowThreadProcessId(box, nullptr) == GetCurrentThreadId();
        if (ours && lstrcmpW(className, L"#32770") == 0) {
            ++self->m_shown;
            self->m_caption = WindowText(box);
            if (HWND text = GetDlgItem(box, 0xFFFF)) self->m_text = WindowText(text);
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(self->m_button, BN_CLICKED), 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
