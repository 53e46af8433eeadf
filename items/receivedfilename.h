// The name that a received file is written under. A friend's title is
// outside input that names a file on this machine, so it is reduced to a
// name that Windows creates as an ordinary file in the receiving folder and
// that reads as what it is:
//
//   - only the text after the last backslash, slash or colon (no folders,
//     no drive, no alternate stream);
//   - characters that Windows refuses in names (< > " | ? *), control
//     characters (C0 and C1) and the bidirectional controls (embeddings,
//     overrides, isolates and marks, which could show "exe.txt" for a
//     program) each become an underscore;
//   - no trailing dots or blanks (Windows drops them, so the file would not
//     be the one named);
//   - never a device: CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 (with the
//     superscript digits that Windows also reads as digits), CONIN$ and
//     CONOUT$, with or without an extension, get an underscore in front;
//   - never empty, "." or "..": such a title becomes "file";
//   - at most maxLength characters (never more than a name may have): the
//     stem is cut and the extension kept, never half of a surrogate pair.
//
// Whatever can be kept is kept: a harmless title comes back unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest name of one path component.
inline constexpr size_t kMaxFileNameLength = 255;

std::wstring SafeReceivedFileName(std::wstring_view title, size_t maxLength = kMaxFileNameLength);
