// CModalAnswerer: answers the modal windows that the plug-in shows, the way
// a person would, for a script: the "Share Item" dialog (select the row of
// a friend by name, press "&Share"; or press "&Cancel"), message boxes
// (press a button) and the save dialog (type the path into its file-name
// box, cmb13, and press the default button). Everything goes through
// window messages to the real windows.
//
// An answer is armed first and waits for its window: a timer of the
// answerer's message window looks for dialogs of this thread (class
// #32770) while answers wait, and modal loops dispatch that timer too. A
// timer message comes only when the thread's queue is empty, so a dialog is
// answered from its own idle loop, after its set-up. Each window is answered once, by
// the oldest waiting answer of its kind; a window no answer waits for
// (such as a follow-up box) waits until one is armed.
#pragma once

#include <windows.h>

#include <deque>
#include <set>
#include <string>

#include "classlib/windowimpl.h"

class CModalAnswerer : public CWindowImpl<CModalAnswerer, CWindow, CNullTraits> {
public:
    enum Kind { kShare, kMessageBox, kSave };
    struct Answer {
        Kind kind;
        std::wstring text;  // kShare: the friend's name (empty: cancel); kSave: the path
        int button;         // kMessageBox: the button's id
    };

    DECLARE_WND_CLASS(L"SidebarHostModalAnswerer")

    BEGIN_MSG_MAP(CModalAnswerer)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
    END_MSG_MAP()

    CModalAnswerer() = default;
    ~CModalAnswerer() override;

    HRESULT Create();
    // Waits for a window of the answer's kind; an open one is answered now.
    void Arm(const Answer& answer);
    size_t Pending() const noexcept { return m_answers.size(); }
    // What was seen of the last answered window: its kind, caption, text
    // or rows, and what was done.
    const std::wstring& GetLastAnswer() const noexcept { return m_last; }

    // The button id for a name: ok, cancel, abort, retry, ignore, yes, no;
    // 0 for anything else.
    static int ButtonFromName(const std::wstring& name);

private:
    static constexpr UINT_PTR kTimer = 1;

    LRESULT OnTimer(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    void Scan();
    bool AnswerWindow(HWND dialog);
    void AnswerShare(HWND dialog, const Answer& answer);
    void AnswerMessageBox(HWND dialog, const Answer& answer);
    void AnswerSave(HWND dialog, const Answer& answer);

    std::deque<Answer> m_answers;
    std::set<HWND> m_answered;
    std::wstring m_last;
};
