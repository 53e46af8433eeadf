// AtlMessageBox: a message box whose text and caption are string-table
// entries of the resource instance; a missing entry shows as empty text.
#pragma once

#include <windows.h>

int AtlMessageBox(HWND owner, UINT textId, UINT captionId, UINT type = MB_OK);
