// Context menus that a plug-in or an item fills: the host builds a popup
// menu through IContextMenu QueryContextMenu, shows it with TrackPopupMenu
// and hands the chosen entry back through InvokeCommand as its offset from
// the first command id.
//
// A script chooses an entry by its label: the menu is still shown, and the
// entry is picked through the keyboard (arrow keys posted to the menu's
// owner from a timer that the menu's loop runs, then Enter), as a person
// would pick it. A menu that something else closes before its keys is
// shown again, a few times; one still open well after them is ended.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <string>
#include <vector>

class CMenuRunner {
public:
    static constexpr UINT kFirstId = 1;
    static constexpr UINT kLastId = 0x7FFF;

    // The entries' labels with their offsets, in menu order; separators are
    // left out.
    struct Entry {
        std::wstring label;
        UINT offset;
    };
    static HRESULT ListEntries(IContextMenu* menu, std::vector<Entry>& entries);

    // The offset of the entry whose label, with its '&' marks taken out,
    // equals `label` (also without marks). HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
    // when none does.
    static HRESULT FindOffset(IContextMenu* menu, const std::wstring& label, UINT* offset);

    // Shows the menu at `screen` for `owner`. With a label, that entry is
    // chosen through the keyboard; without, the user chooses. The chosen
    // entry is invoked: its result is answered (S_FALSE when nothing was
    // chosen; HRESULT_FROM_WIN32(ERROR_TIMEOUT) when the labelled entry did
    // not take the keys) and its label written to *chosen.
    static HRESULT Run(IContextMenu* menu, HWND owner, POINT screen, const std::wstring* label,
                       std::wstring* chosen);

    // InvokeCommand with the offset as the verb.
    static HRESULT Invoke(IContextMenu* menu, HWND owner, UINT offset);

    static std::wstring StripMnemonics(const std::wstring& label);
};
