// Where Dromlet keeps what it takes from the machine rather than from the
// code: values under HKEY_CURRENT_USER\Software\Dromlet (the README's
// Settings table lists them all).
#pragma once

#include <windows.h>

inline constexpr wchar_t kSettingsKey[] = L"Software\\Dromlet";
