// The host's wide strings as the relay's UTF-8 and back. Both directions
// refuse what does not convert exactly (a lone surrogate, a broken UTF-8
// sequence) with HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), so no
// text is ever changed on the way.
#pragma once

#include <windows.h>

#include <string>

#include "classlib/atlstring.h"

HRESULT RelayUtf8FromWide(const CString& text, std::string& out);
HRESULT RelayWideFromUtf8(const std::string& text, CString& out);
