/*
 * The constructor publishes the object in g_current and starts two timers without a window; their
 * static callbacks find it there and zero the matching id, so the destructor kills only timers
 * that have not fired.
 */
#include "tests/items/menukeys.h"

namespace {

CMenuKeys* g_current = nullptr;  // one answer at a time, on the test's thread

}  // namespace

CMenuKeys::CMenuKeys(int steps) : m_steps(steps) {
    g_current = this;
    m_keysTimer = SetTimer(nullptr, 0, 50, OnKeysTimer);
    m_stuckTimer = SetTimer(nullptr, 0, 5000, OnStuckTimer);
}

CMenuKeys::~CMenuKeys() {
    if (m_keysTimer) KillTimer(nullptr, m_keysTimer);
    if (m_stuckTimer) KillTimer(nullptr, m_stuckTimer);
    g_current = nullptr;
}

void CALLBACK CMenuKeys::OnKeysTimer(HWND /*hwnd*/, UINT /*msg*/, UINT_PTR id, DWORD /*time*/) {
    KillTimer(nullptr, id);
    // KillTimer does not take back a WM_TIMER already queued, so a late one from an earlier object
    // is dropped by its id.
    if (!g_current || g_current->m_keysTimer != id) return;
    g_current->m_keysTimer = 0;
    g_current->m_menuWasOpen = true;
    const HWND owner = GetActiveWindow();
    if (g_current->m_steps == 0) {
        PostMessageW(owner, WM_KEYDOWN, VK_ESCAPE, 0);
        return;
    }
    // Posted rather than sent, so the menu's loop reads them in order after this callback returns.
    for (int i = 0; i < g_current->m_steps; ++i) PostMessageW(owner, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(owner, WM_KEYDOWN, VK_RETURN, 0);
}

void CALLBACK CMenuKeys::OnStuckTimer(HWND /*hwnd*/, UINT /*msg*/, UINT_PTR id, DWORD /*time*/) {
    KillTimer(nullptr, id);
    if (g_current && g_current->m_stuckTimer == id) g_current->m_stuckTimer = 0;
    EndMenu();
}
