// The text of talk messages: the host's wide strings on one side, the
// library's UTF-8 XML on the other.
//
// Every talk message is one printed XML element in UTF-8. A friend decides
// what arrives, so a received text is bounded before anything is made from
// it: a session stanza is at most p2p::kMaxStanzaSize printed, an inline
// item's description at most what a person shares as one message.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <memory>
#include <string>

#include "classlib/combstr.h"
#include "p2p/xml/xmlelement.h"

// The largest talk message taken in, as UTF-8.
inline constexpr size_t kMaxTalkMessageBytes = 1024 * 1024;

// A BSTR's text as UTF-8 and back, with the replacements of
// classlib/utf8conversion.h (a lone surrogate or invalid UTF-8 becomes
// U+FFFD). NULL is the empty text. Both raise on low memory: BstrToUtf8
// std::bad_alloc, Utf8ToBstr CAtlException(E_OUTOFMEMORY).
std::string BstrToUtf8(BSTR text);
CComBSTR Utf8ToBstr(const std::string& text);

// The element of a received talk message; NULL when the text is longer
// than `maxBytes` as UTF-8 (checked before it is converted) or is not one
// XML element.
std::unique_ptr<p2p::XmlElement> ParseTalkMessage(BSTR text, size_t maxBytes = kMaxTalkMessageBytes);
