// Answers the next modal dialog or message box that this thread shows, the
// way a person would: through a window message to the box once it is
// active. It records the box's caption and text for the test to check.
#pragma once

#include <windows.h>

#include <string>

class CModalAnswer {
public:
    // Presses `button` (IDOK, IDYES, ...) in the next box shown on this thread.
    explicit CModalAnswer(int button);
    ~CModalAnswer();
    CModalAnswer(const CModalAnswer&) = delete;
    CModalAnswer& operator=(const CModalAnswer&) = delete;

    int Shown() const { return m_shown; }
    const std::wstring& Caption() const { return m_caption; }
    // The message box's text (its static control 0xFFFF).
    const std::wstring& Text() const { return m_text; }

private:
    static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam);

    int m_button;
    int m_shown = 0;
    std::wstring m_caption, m_text;
    HHOOK m_hook = nullptr;
};
