// Answers the next popup menu that this thread tracks, the way a person
// would through the keyboard: a thread timer, which the menu's own loop
// runs, finds the open menu's window, notes its entries, and posts arrow
// keys and Enter to the menu's owner to choose the entry with the given
// label, or Escape to choose nothing.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CMenuAnswer {
public:
    struct Entry {
        std::wstring label;  // as the menu shows it, '&' marks included
        UINT id;
        bool isDefault;
    };

    // Chooses the entry labelled `label` ('&' marks included) in the next
    // menu shown on this thread; an empty label, or one that the menu does
    // not hold, closes it with nothing chosen.
    CMenuAnswer(HWND owner, std::wstring label);
    ~CMenuAnswer();
    CMenuAnswer(const CMenuAnswer&) = delete;
    CMenuAnswer& operator=(const CMenuAnswer&) = delete;

    // How many menus were answered: 0 or 1.
    int Shown() const { return m_shown; }
    // The answered menu's entries in order, separators left out.
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    static void CALLBACK OnTimer(HWND hwnd, UINT uMsg, UINT_PTR id, DWORD time);
    void Answer(HMENU menu);

    HWND m_owner;
    std::wstring m_label;
    UINT_PTR m_timer = 0;
    int m_shown = 0;
    std::vector<Entry> m_entries;
};
