// Answers the next popup menu that this thread tracks, the way a person
// would with the keyboard: a short timer, which the menu's own loop
// dispatches, posts `steps` Down arrows and then Enter (steps 0: Escape) to
// the active window, the menu's owner. A menu still open after a few
// seconds is ended, so a test never hangs on it. A test that dispatches no
// messages of its own while the code under test runs learns from
// MenuWasOpen whether a menu loop ran.
#pragma once

#include <windows.h>

class CMenuKeys {
public:
    explicit CMenuKeys(int steps);
    ~CMenuKeys();
    CMenuKeys(const CMenuKeys&) = delete;
    CMenuKeys& operator=(const CMenuKeys&) = delete;

    // Whether the keys went (a message loop dispatched their timer).
    bool MenuWasOpen() const { return m_menuWasOpen; }

private:
    static void CALLBACK OnKeysTimer(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
    static void CALLBACK OnStuckTimer(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

    int m_steps;
    bool m_menuWasOpen = false;
    UINT_PTR m_keysTimer = 0;
    UINT_PTR m_stuckTimer = 0;
};
