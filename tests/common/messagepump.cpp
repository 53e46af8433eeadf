#include "tests/common/messagepump.h"

namespace {

// Takes one waiting message and dispatches it; false when none waits.
bool DispatchOne(HWND dialog) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (!dialog || !IsDialogMessageW(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, HWND dialog) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        if (DispatchOne(dialog)) continue;
        // Another thread may make the condition true without a message:
        // look again now and then.
        const ULONGLONG left = deadline - now;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left < 50 ? left : 50), QS_ALLINPUT);
    }
}

void PumpPending(HWND dialog) {
    while (DispatchOne(dialog)) {
    }
}
