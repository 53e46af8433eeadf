#include "host/program/menurunner.h"

namespace {

// Builds a popup menu from the context menu; the caller destroys it.
HRESULT BuildMenu(IContextMenu* menu, HMENU* out) {
    *out = nullptr;
    if (!menu) return E_POINTER;
    HMENU popup = CreatePopupMenu();
    if (!popup) return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = menu->QueryContextMenu(popup, 0, CMenuRunner::kFirstId, CMenuRunner::kLastId, CMF_NORMAL);
    if (FAILED(hr)) {
        DestroyMenu(popup);
        return hr;
    }
    *out = popup;
    return S_OK;
}

std::wstring ItemLabel(HMENU popup, int position) {
    wchar_t text[512] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    info.dwTypeData = text;
    info.cch = ARRAYSIZE(text);
    if (!GetMenuItemInfoW(popup, static_cast<UINT>(position), TRUE, &info)) return std::wstring();
    return text;
}

// The keys that pick the menu's entry at `steps` arrow presses from the top,
// posted once the menu's own loop runs (it dispatches the timer). A menu
// still open long after them (an entry that does not take the Enter) is
// ended, so a script never waits on it.
constexpr UINT kKeysDelay = 10;
constexpr UINT kStuckDelay = 5000;
constexpr int kMenuAttempts = 3;
struct KeyPlan {
    HWND owner;
    int steps;
    bool tracking;
    bool stuck;
    UINT_PTR keysTimer;
    UINT_PTR stuckTimer;
};
KeyPlan g_plan = {};

void CALLBACK EndStuckMenu(HWND /*hwnd*/, UINT /*uMsg*/, UINT_PTR id, DWORD /*time*/) {
    KillTimer(nullptr, id);
    g_plan.stuckTimer = 0;
    if (!g_plan.tracking) return;
    g_plan.stuck = true;
    EndMenu();
}

void CALLBACK PressKeys(HWND /*hwnd*/, UINT /*uMsg*/, UINT_PTR id, DWORD /*time*/) {
    KillTimer(nullptr, id);
    g_plan.keysTimer = 0;
    if (!g_plan.tracking) return;  // the menu went before its keys: they would reach the panel
    for (int i = 0; i < g_plan.steps; ++i) PostMessageW(g_plan.owner, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(g_plan.owner, WM_KEYDOWN, VK_RETURN, 0);
    g_plan.stuckTimer = SetTimer(nullptr, 0, kStuckDelay, EndStuckMenu);
}

// Shows the menu once; with a plan, its keys choose the entry. Answers the
// chosen command id, 0 for none.
UINT Track(HMENU popup, HWND owner, POINT screen, int steps) {
    if (steps > 0) {
        g_plan = {owner, steps, true, false, 0, 0};
        g_plan.keysTimer = SetTimer(nullptr, 0, kKeysDelay, PressKeys);
    }
    SetForegroundWindow(owner);
    const UINT id = static_cast<UINT>(
        TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, screen.x, screen.y, 0, owner, nullptr));
    if (steps > 0) {
        g_plan.tracking = false;
        if (g_plan.keysTimer) KillTimer(nullptr, g_plan.keysTimer);
        if (g_plan.stuckTimer) KillTimer(nullptr, g_plan.stuckTimer);
        g_plan.keysTimer = g_plan.stuckTimer = 0;
        // Keys the menu did not take must not reach the panel, where Enter
        // would open the selected item.
        MSG msg;
        while (PeekMessageW(&msg, owner, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
        }
    }
    return id;
}

// Invokes the chosen entry, if any, and destroys the popup.
HRESULT Finish(IContextMenu* menu, HMENU popup, HWND owner, UINT id, std::wstring* chosen) {
    std::wstring picked;
    if (id >= CMenuRunner::kFirstId) {
        const int count = GetMenuItemCount(popup);
        for (int i = 0; i < count; ++i)
            if (GetMenuItemID(popup, i) == id) picked = ItemLabel(popup, i);
    }
    DestroyMenu(popup);
    if (id < CMenuRunner::kFirstId) return S_FALSE;
    if (chosen) *chosen = picked;
    return CMenuRunner::Invoke(menu, owner, id - CMenuRunner::kFirstId);
}

}  // namespace

std::wstring CMenuRunner::StripMnemonics(const std::wstring& label) {
    std::wstring out;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == L'&') {
            if (i + 1 < label.size() && label[i + 1] == L'&') out += label[++i];
            continue;
        }
        if (label[i] == L'\t') break;  // an accelerator's text follows
        out += label[i];
    }
    return out;
}

HRESULT CMenuRunner::ListEntries(IContextMenu* menu, std::vector<Entry>& entries) {
    entries.clear();
    HMENU popup = nullptr;
    HRESULT hr = BuildMenu(menu, &popup);
    if (FAILED(hr)) return hr;
    const int count = GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
        const UINT id = GetMenuItemID(popup, i);
        if (id == 0 || id == static_cast<UINT>(-1) || id < kFirstId) continue;  // separators and submenus
        entries.push_back({ItemLabel(popup, i), id - kFirstId});
    }
    DestroyMenu(popup);
    return S_OK;
}

HRESULT CMenuRunner::FindOffset(IContextMenu* menu, const std::wstring& label, UINT* offset) {
    std::vector<Entry> entries;
    HRESULT hr = ListEntries(menu, entries);
    if (FAILED(hr)) return hr;
    const std::wstring wanted = StripMnemonics(label);
    for (const Entry& entry : entries) {
        if (StripMnemonics(entry.label) == wanted) {
            *offset = entry.offset;
            return S_OK;
        }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT CMenuRunner::Invoke(IContextMenu* menu, HWND owner, UINT offset) {
    if (!menu) return E_POINTER;
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof(info);
    info.hwnd = owner;
    info.lpVerb = MAKEINTRESOURCEA(offset);
    info.nShow = SW_SHOWNORMAL;
    return menu->InvokeCommand(&info);
}

HRESULT CMenuRunner::Run(IContextMenu* menu, HWND owner, POINT screen, const std::wstring* label,
                         std::wstring* chosen) {
    HMENU popup = nullptr;
    HRESULT hr = BuildMenu(menu, &popup);
    if (FAILED(hr)) return hr;
    if (label) {
        // Arrow presses from the top: one for each entry up to the wanted
        // one, separators not counted (the menu skips them).
        const std::wstring wanted = StripMnemonics(*label);
        int steps = 0, found = -1;
        const int count = GetMenuItemCount(popup);
        for (int i = 0; i < count && found < 0; ++i) {
            MENUITEMINFOW info = {};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE;
            if (!GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info) || (info.fType & MFT_SEPARATOR)) continue;
            ++steps;
            if (StripMnemonics(ItemLabel(popup, i)) == wanted) found = i;
        }
        if (found < 0) {
            DestroyMenu(popup);
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        }
        // Something else may close the menu before its keys come (the
        // foreground taken by another program): show it again, a few times.
        UINT id = 0;
        g_plan = {};
        for (int attempt = 0; attempt < kMenuAttempts && !id && !g_plan.stuck; ++attempt)
            id = Track(popup, owner, screen, steps);
        if (!id && g_plan.stuck) {
            DestroyMenu(popup);
            return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        }
        return Finish(menu, popup, owner, id, chosen);
    }
    return Finish(menu, popup, owner, Track(popup, owner, screen, 0), chosen);
}
