// Conversions of texts: for display, and between the module's wide strings
// and the narrow forms that descriptions, the clipboard and files carry.
#pragma once

#include <string>

#include "classlib/atlstring.h"

// Drops a leading run of white space (as iswspace sees it), turns every
// inner run into one space and a trailing run into one space: a heading
// made from text of any shape stays on one line.
CString CollapseWhitespace(const CString& text);

// Decodes UTF-8 (the encoding of item descriptions) and puts a CR before
// every LF: the XML parser hands line ends over as a lone LF, and this
// restores the Windows line ends of the text as it was sent. Invalid UTF-8
// becomes U+FFFD (classlib/utf8conversion.h).
CString ToCrLf(const std::string& utf8);

// The text as UTF-8, every character kept; a lone surrogate becomes U+FFFD.
std::string ToUtf8(const CString& text);

// The text in the thread's ANSI code page; a character that the code page
// lacks becomes its default character (or a near look-alike).
std::string ToAnsi(const CString& text);
// Text in the thread's ANSI code page, up to its first NUL and never past
// `maxBytes`.
CString FromAnsi(const char* text, size_t maxBytes);
