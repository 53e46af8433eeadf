// The right-click menu of the payload items' details views (file and
// picture): the item's content commands only, popped up at the cursor.
#pragma once

#include <windows.h>
#include <shobjidl.h>

// Builds the item's menu with CMF_DETAILSVIEW and command ids equal to the
// offsets (first id 0), so the details view never offers removal. An empty
// menu (a file still being received) shows nothing. The menu is owned by
// the active window and runs its own modal loop; the chosen command goes
// to the item's InvokeCommand, whose answer is not the view's business.
// item: borrowed for the call; the caller keeps it alive across the loop.
void ShowItemMenu(IContextMenu* item);
