// What counts as a web address, for the URL item and its view.
//
// The shell opens whatever it is handed: a program, a document, a command.
// A URL item's text may come from a friend, so only a text that begins
// with "http://" or "https://" is ever handed to the shell as an address;
// anything else is shown and copied but never opened. Prefixes are
// compared without regard to case, folding only the letters A to Z.
#pragma once

#include <windows.h>

#include "classlib/atlstring.h"

// Whether the NUL-terminated text begins with "http://" or "https://".
bool IsWebAddress(PCWSTR text);

// The URL that copied or dropped text stands for: the text itself when it
// begins with "http://" or "https://", "http://" in front of it when it
// begins with "www.". Nothing is trimmed, so a text that starts with white
// space is none. False, and url untouched, for any other text.
bool UrlFromCopiedText(const CString& text, CString& url);

// Hands a web address to the shell's default action, which opens it in
// the user's browser. The shell puts the address into the browser's
// command line, so a quotation mark or control character in it (which a
// URL may not hold raw) goes percent-encoded: it cannot end that argument
// and add others. E_FAIL when the text is no web address (nothing is
// started) or the shell could not open it.
HRESULT OpenWebAddress(PCWSTR text);
