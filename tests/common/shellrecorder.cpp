// Stands in for the program that a file type or URL protocol opens with, so
// that tests and the demo see exactly what was handed to the shell and no
// browser or editor starts. The test prefix's associations run it as
//
//   "shellrecorder.exe" "%1"
//
// and it appends what follows its own name on its command line, as the shell
// built it, to a log as one UTF-8 line: the file named by the environment
// variable DROMLET_SHELL_LOG, else shellrecorder.log in the temporary folder.
// Characters below U+0020 are written as \u00XX so that one call stays one
// line. It shows no window and exits at once.
#include <windows.h>

#include <string>

#include "classlib/utf8conversion.h"

namespace {

// What follows the program's name, which the shell puts first in quotes
// (or, unquoted, up to the first blank), and the blanks after it.
const wchar_t* ArgumentsOf(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

std::wstring Printable(const wchar_t* text) {
    std::wstring out;
    for (; *text; ++text) {
        if (*text < 0x20) {
            wchar_t escape[8];
            wsprintfW(escape, L"\\u%04X", static_cast<unsigned>(*text));
            out += escape;
        } else {
            out += *text;
        }
    }
    return out;
}

std::wstring LogPath() {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableW(L"DROMLET_SHELL_LOG", buffer, MAX_PATH * 2);
    if (length > 0 && length < MAX_PATH * 2) return std::wstring(buffer, length);
    if (!GetTempPathW(MAX_PATH, buffer)) return std::wstring();
    return std::wstring(buffer) + L"shellrecorder.log";
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
    const std::string line = Utf8FromWide(Printable(ArgumentsOf(GetCommandLineW()))) + "\n";
    const std::wstring path = LogPath();
    if (path.empty()) return 2;
    // Appending with one write keeps the lines of recorders that run at the
    // same time whole.
    HANDLE log = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    const BOOL ok = WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(log);
    return ok && written == line.size() ? 0 : 4;
}
