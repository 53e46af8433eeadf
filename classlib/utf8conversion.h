// UTF-8 and UTF-16 conversion: the one way the product, the host and the
// tests turn wide strings into UTF-8 and back.
//
// Invalid input: every ill-formed part becomes one U+FFFD, in both
// directions. Nothing is dropped, nothing fails, nothing is read past the
// given length, and NUL is a character like any other.
// - UTF-8 (RFC 3629): an ill-formed part is a "maximal subpart" as the
//   Unicode Standard defines it (§3.9, U+FFFD substitution of maximal
//   subparts): the longest start of a well-formed sequence that is there,
//   or else one byte. So "a\xF0\x9F\x98" (a cut-off character) gives
//   L"a\xFFFD" and "\xC0\xAF" (an overlong form) gives L"\xFFFD\xFFFD".
//   Overlong forms, surrogates (ED A0..ED BF) and anything past U+10FFFF
//   are ill-formed.
// - UTF-16: an ill-formed part is one surrogate that is not half of a pair.
//
// A caller with a reason to refuse text that does not convert exactly (a
// registry script that must run as written, a relay message that must
// arrive unchanged) uses the Checked forms: they answer
// HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION) for any ill-formed part
// and E_OUTOFMEMORY when memory runs out, and leave `out` empty then.
//
//   std::string utf8 = Utf8FromWide(std::wstring_view(bstr, SysStringLen(bstr)));
//   std::wstring text;
//   if (FAILED(hr = WideFromUtf8Checked(bytes, text))) return hr;
//
// The lenient forms raise std::bad_alloc when memory runs out. The loops
// themselves are in utf8codec.h, which builds without Windows for fuzzing.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "classlib/atlstring.h"

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view text);

HRESULT WideFromUtf8Checked(std::string_view utf8, std::wstring& out) noexcept;
HRESULT Utf8FromWideChecked(std::wstring_view text, std::string& out) noexcept;

// The same for the class library's CString.
HRESULT WideFromUtf8Checked(std::string_view utf8, CString& out) noexcept;
HRESULT Utf8FromWideChecked(const CString& text, std::string& out) noexcept;
