// The test programs' text conversions: wide strings as UTF-8 (answer
// lines, logs, file contents) and back. A text that does not convert
// becomes empty rather than cut short.
#pragma once

#include <string>

std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& text);
