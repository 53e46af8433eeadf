#include "tests/common/menuanswer.h"

#include <utility>

namespace {

// The answerer of this thread; menus are modal, so there is one at a time.
thread_local CMenuAnswer* t_current = nullptr;

constexpr UINT kPollMs = 10;

BOOL CALLBACK FindMenuWindow(HWND window, LPARAM found) {
    WCHAR className[16] = {};
    GetClassNameW(window, className, 16);
    if (lstrcmpW(className, L"#32768") != 0 || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The visible popup menu window of this thread, if one is open.
HWND OpenMenuWindow() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindMenuWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

CMenuAnswer::CMenuAnswer(HWND owner, std::wstring label) : m_owner(owner), m_label(std::move(label)) {
    t_current = this;
    m_timer = SetTimer(nullptr, 0, kPollMs, OnTimer);
}

CMenuAnswer::~CMenuAnswer() {
    if (m_timer) KillTimer(nullptr, m_timer);
    t_current = nullptr;
}

void CALLBACK CMenuAnswer::OnTimer(HWND /*hwnd*/, UINT /*uMsg*/, UINT_PTR /*id*/, DWORD /*time*/) {
    CMenuAnswer* self = t_current;
    if (!self || self->m_shown) return;
    HWND window = OpenMenuWindow();
    if (!window) return;  // not open yet
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
    if (!menu) return;
    KillTimer(nullptr, std::exchange(self->m_timer, 0));
    self->Answer(menu);
}

void CMenuAnswer::Answer(HMENU menu) {
    ++m_shown;
    int steps = 0;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        WCHAR text[256] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = ARRAYSIZE(text);
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) || (info.fType & MFT_SEPARATOR)) continue;
        m_entries.push_back({text, info.wID, (info.fState & MFS_DEFAULT) != 0});
        if (!steps && !m_label.empty() && m_label == text) steps = static_cast<int>(m_entries.size());
    }
    // The first arrow press selects the first entry, as the menu skips separators.
    for (int i = 0; i < steps; ++i) PostMessageW(m_owner, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(m_owner, WM_KEYDOWN, steps ? VK_RETURN : VK_ESCAPE, 0);
}
