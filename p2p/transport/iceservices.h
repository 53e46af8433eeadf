// What the connectivity checks need from their surroundings besides the
// clock and one wake-up (p2p/base/clock.h, streamservices.h' StreamTimer):
// a way to send a datagram from one of the session's sockets, and the
// system's cryptographic generator. The engine implements them on its
// sockets; the tests on an in-memory network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "p2p/transport/streamservices.h"
#include "p2p/transport/stunaddress.h"

namespace p2p {

class IcePacketSender {
public:
    virtual ~IcePacketSender() = default;
    // One whole datagram from the local socket `socketId` to `to`.
    // WouldBlock and Failed count as a loss: STUN retransmits.
    virtual SendResult SendTo(int socketId, const StunAddress& to, const uint8_t* data, size_t len) = 0;
};

// Fills the buffer from a cryptographic generator; false when it failed
// (StunRandomBytes of stunrandom.h has this form).
using RandomBytesFunction = std::function<bool(uint8_t* buffer, size_t size)>;

}  // namespace p2p
