/*
 * Runs an item's own context menu at the cursor: the item fills an empty popup, TrackPopupMenu
 * returns the picked id instead of posting WM_COMMAND, and that id goes back to the same item.
 */
#include "items/showitemmenu.h"

#include "classlib/comptr.h"
#include "items/itemmenu.h"

void ShowItemMenu(IContextMenu* item) {
    if (!item) return;
    // A command may remove the item from the list while the menu runs.
    CComPtr<IContextMenu> keepAlive(item);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    const HRESULT hr = item->QueryContextMenu(menu, 0, 0, 0xFFFFFFFF, CMF_DETAILSVIEW);
    if (SUCCEEDED(hr) && GetMenuItemCount(menu) > 0) {
        POINT cursor = {};
        GetCursorPos(&cursor);
        const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, cursor.x, cursor.y,
                                                             0, GetActiveWindow(), nullptr));
        if (chosen != 0) {
            CMINVOKECOMMANDINFO info = {};
            info.cbSize = sizeof(info);
            // Ids start at 0, so a chosen id of 2 is passed on as offset 2.
            info.lpVerb = MAKEINTRESOURCEA(chosen);
            item->InvokeCommand(&info);
        }
    }
    DestroyMenu(menu);
}
