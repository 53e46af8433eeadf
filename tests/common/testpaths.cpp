#include "tests/common/testpaths.h"

#include <windows.h>

#include <algorithm>

std::wstring BuiltDllPath() {
    WCHAR buffer[1024];
    DWORD length = GetEnvironmentVariableW(L"DROMLET_DLL", buffer, 1024);
    if (length == 0 || length >= 1024) return std::wstring();
    std::wstring path(buffer, length);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}
