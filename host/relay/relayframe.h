// One frame of the talk relay: what it carries, its bytes on the wire, and
// the UTF-8 check that every string of a frame must pass. Free of
// windows.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/relay/relayprotocol.h"

namespace relay {

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
// beyond U+10FFFF.
bool IsUtf8(const std::string& text) noexcept;

class CRelayFrame {
public:
    static CRelayFrame Hello(const std::string& address);
    static CRelayFrame Welcome(uint32_t status);
    static CRelayFrame Send(uint32_t id, const std::string& to, const std::string& text);
    static CRelayFrame Result(uint32_t id, uint32_t status);
    static CRelayFrame Deliver(const std::string& from, const std::string& text);

    // The bytes of the whole frame, length word first, appended to `out`;
    // false, with `out` unchanged, when the body would exceed kMaxFrameBody.
    bool AppendTo(std::string& out) const;
    // The body's size on the wire.
    size_t BodySize() const noexcept;

    // Reads a body (without its length word); false when it is not exactly
    // one frame of a known type.
    static bool Parse(const char* body, size_t size, CRelayFrame& out);

    FrameType type = FrameType::Hello;
    // Hello: the version; send and result: the id.
    uint32_t number = 0;
    // Welcome and result.
    uint32_t status = 0;
    // Hello: the address; send: to; deliver: from.
    std::string address;
    // Send and deliver: the text.
    std::string text;
};

}  // namespace relay
