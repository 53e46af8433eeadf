// The file that a text item hands to the shell to open.
#pragma once

#include <windows.h>

#include "classlib/atlstring.h"

// Creates `path` (it must not exist yet) holding the text: in the thread's
// ANSI code page, without a byte-order mark, when that code page keeps
// every character; otherwise as UTF-8 behind a byte-order mark, which
// editors recognise, so that no character is lost. A file that could not
// be written whole is deleted again and the failure answered.
HRESULT WriteNewTextFile(PCWSTR path, const CString& text);
