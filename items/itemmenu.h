// The items' context-menu commands, as offsets from the first command id
// that QueryContextMenu is given; InvokeCommand takes the offset back as
// lpVerb. The same offsets serve the host's list menu and the details
// views' own menus.
#pragma once

#include <windows.h>

inline constexpr UINT CMD_OPEN = 1;              // "&Open", the default entry
inline constexpr UINT CMD_COPY = 2;              // "&Copy"
inline constexpr UINT CMD_SAVE = 3;              // "&Save...", pictures and files
inline constexpr UINT CMD_REMOVE_OR_CANCEL = 4;  // "&Remove", "&Cancel" while a transfer runs
inline constexpr UINT CMD_REMOVE = 100;          // "&Remove" of the text and URL items

// QueryContextMenu flag with which a details view asks its item for the
// content commands only.
inline constexpr UINT CMF_DETAILSVIEW = 0x10000;
// Any of these flag bits asks for the content commands only: every kind but
// the text item then leaves out the separator and the removal entry.
inline constexpr UINT CMF_CONTENT_ONLY_MASK = 0xF0000;
