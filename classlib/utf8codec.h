// The conversion loops behind utf8conversion.h, which states their rules
// for ill-formed input. Free of windows.h so that they also build natively
// for fuzzing: a UTF-16 unit is a wchar_t where that has 16 bits (Windows)
// and a char16_t elsewhere.
#pragma once

#include <cwchar>
#include <string>
#include <string_view>

#if WCHAR_MAX == 0xFFFF
using Utf16String = std::wstring;
#else
using Utf16String = std::u16string;
#endif
using Utf16View = std::basic_string_view<Utf16String::value_type>;

// Each appends the whole input, converted, to `out`. With `refuse` set it
// stops at the first ill-formed part and answers false, leaving in `out`
// what came before it; without, it always answers true. Raises
// std::bad_alloc when memory runs out.
bool Utf16FromUtf8(std::string_view utf8, bool refuse, Utf16String& out);
bool Utf8FromUtf16(Utf16View text, bool refuse, std::string& out);
