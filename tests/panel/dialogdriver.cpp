#include "tests/panel/dialogdriver.h"

#include <utility>

namespace {

// The driver of this thread; dialogs are modal, so there is one at a time.
thread_local CDialogDriver* t_driver = nullptr;

constexpr UINT kWatchdogMs = 5000;

LPARAM PointParam(POINT point) {
    return MAKELPARAM(point.x, point.y);
}

}  // namespace

CDialogDriver::CDialogDriver(std::vector<Step> steps) : m_steps(std::move(steps)) {
    t_driver = this;
    const DWORD thread = GetCurrentThreadId();
    m_cbt = SetWindowsHookExW(WH_CBT, OnCbt, nullptr, thread);
    m_callWndProc = SetWindowsHookExW(WH_CALLWNDPROC, OnCallWndProc, nullptr, thread);
}

CDialogDriver::~CDialogDriver() {
    if (m_stepTimer) KillTimer(nullptr, m_stepTimer);
    if (m_watchdog) KillTimer(nullptr, m_watchdog);
    if (m_cbt) UnhookWindowsHookEx(m_cbt);
    if (m_callWndProc) UnhookWindowsHookEx(m_callWndProc);
    t_driver = nullptr;
}

bool CDialogDriver::LastFont(HWND window, WPARAM* font) const {
    auto found = m_fonts.find(window);
    if (found == m_fonts.end()) return false;
    *font = found->second;
    return true;
}

void CDialogDriver::Arm(UINT_PTR* timer, UINT delay, TIMERPROC proc) {
    if (*timer) KillTimer(nullptr, *timer);
    *timer = SetTimer(nullptr, 0, delay, proc);
}

LRESULT CALLBACK CDialogDriver::OnCbt(int code, WPARAM wParam, LPARAM lParam) {
    CDialogDriver* self = t_driver;
    // The first step waits for the dialog's own loop, so it may be armed as
    // soon as the dialog is made, whether or not it ever becomes active.
    if (code == HCBT_CREATEWND && self && !self->m_dialog) {
        HWND window = reinterpret_cast<HWND>(wParam);
        WCHAR className[16] = {};
        GetClassNameW(window, className, 16);
        if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() &&
            lstrcmpW(className, L"#32770") == 0) {
            self->m_dialog = window;
            self->Arm(&self->m_stepTimer, 0, OnStepTimer);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK CDialogDriver::OnCallWndProc(int code, WPARAM wParam, LPARAM lParam) {
    CDialogDriver* self = t_driver;
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && self && message->message == WM_SETFONT) self->m_fonts[message->hwnd] = message->wParam;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK CDialogDriver::OnStepTimer(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    CDialogDriver* self = t_driver;
    if (!self || id != self->m_stepTimer) return;
    self->m_stepTimer = 0;
    if (!IsWindow(self->m_dialog)) return;
    if (self->m_next < self->m_steps.size()) {
        Step& step = self->m_steps[self->m_next++];
        step(self->m_dialog);
    }
    if (self->m_next < self->m_steps.size())
        self->Arm(&self->m_stepTimer, 0, OnStepTimer);
    else
        self->Arm(&self->m_watchdog, kWatchdogMs, OnWatchdog);
}

void CALLBACK CDialogDriver::OnWatchdog(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    CDialogDriver* self = t_driver;
    if (!self || id != self->m_watchdog) return;
    self->m_watchdog = 0;
    if (!IsWindow(self->m_dialog)) return;
    self->m_timedOut = true;
    EndDialog(self->m_dialog, IDCANCEL);
}

void PostClick(HWND window, POINT point) {
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(point));
    PostMessageW(window, WM_LBUTTONUP, 0, PointParam(point));
}

void PostDoubleClick(HWND window, POINT point) {
    PostClick(window, point);
    PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, PointParam(point));
    PostMessageW(window, WM_LBUTTONUP, 0, PointParam(point));
}

void PostKey(HWND window, UINT key) {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

void PostChars(HWND window, const wchar_t* text) {
    for (; *text; ++text) PostMessageW(window, WM_CHAR, *text, 1);
}
