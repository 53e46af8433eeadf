// CDialogDriver: plays a person at the next modal dialog this thread makes.
// Its steps run one by one from the dialog's own modal loop, each on a
// timer after the messages the previous one posted have been handled (so a
// posted click is complete before the next step looks). A dialog that ends
// while it is set up runs no step. A dialog still open 5 s after the last
// step is cancelled, and the driver says so, so a faulty dialog fails its
// test instead of hanging it.
//
// While it lives, the driver also records the last WM_SETFONT that each
// window of the thread received.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <vector>

class CDialogDriver {
public:
    using Step = std::function<void(HWND dialog)>;

    explicit CDialogDriver(std::vector<Step> steps);
    ~CDialogDriver();
    CDialogDriver(const CDialogDriver&) = delete;
    CDialogDriver& operator=(const CDialogDriver&) = delete;

    // How many steps ran; whether the dialog had to be cancelled.
    size_t StepsRun() const { return m_next; }
    bool TimedOut() const { return m_timedOut; }
    // The font of `window`'s last WM_SETFONT; false when it got none.
    bool LastFont(HWND window, WPARAM* font) const;

private:
    static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK OnCallWndProc(int code, WPARAM wParam, LPARAM lParam);
    static void CALLBACK OnStepTimer(HWND, UINT, UINT_PTR id, DWORD);
    static void CALLBACK OnWatchdog(HWND, UINT, UINT_PTR id, DWORD);
    void Arm(UINT_PTR* timer, UINT delay, TIMERPROC proc);

    std::vector<Step> m_steps;
    size_t m_next = 0;
    HWND m_dialog = nullptr;
    bool m_timedOut = false;
    UINT_PTR m_stepTimer = 0, m_watchdog = 0;
    HHOOK m_cbt = nullptr, m_callWndProc = nullptr;
    std::map<HWND, WPARAM> m_fonts;
};

// Input as a person gives it, posted to the window; points in its client
// coordinates.
void PostClick(HWND window, POINT point);
void PostDoubleClick(HWND window, POINT point);
void PostKey(HWND window, UINT key);
void PostChars(HWND window, const wchar_t* text);
