// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// past U+10FFFF. Shared by the XML and XMPP parts, which take nothing else.
#pragma once

#include <cstddef>
#include <string>

namespace p2p {

// Decodes the character at text[offset] into *code (when code is not
// NULL) and answers its length in bytes, or 0 when the bytes there are
// not a well-formed sequence (offset must be inside text).
size_t DecodeUtf8(const std::string& text, size_t offset, unsigned long* code = nullptr);

bool IsValidUtf8(const std::string& text);

}  // namespace p2p
