// The talk relay's wire format (docs/hostrelay.md): frame types, statuses
// and limits that the relay and its clients share. Free of windows.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace relay {

// The port both sides use when nothing else is said.
inline constexpr uint16_t kDefaultPort = 47301;
inline constexpr uint32_t kVersion = 1;

// A frame's body (type byte and fields) is at most this long, so one frame
// never makes either side buffer more.
inline constexpr size_t kMaxFrameBody = 1024 * 1024;
// The length word before each body.
inline constexpr size_t kFrameHeader = 4;
// Longest address, in UTF-8 bytes.
inline constexpr size_t kMaxAddress = 1024;
// Longest text, in UTF-8 bytes: a send and its deliver frame, with any
// two addresses, then always fit in one body.
inline constexpr size_t kMaxText = kMaxFrameBody - 4096;

enum class FrameType : uint8_t {
    Hello = 1,    // client: version, address
    Welcome = 2,  // relay: status
    Send = 3,     // client: id, to, text
    Result = 4,   // relay: id, status
    Deliver = 5,  // relay: from, text
};

enum WelcomeStatus : uint32_t {
    kWelcomeAccepted = 0,
    kWelcomeAddressTaken = 1,
    kWelcomeBadHello = 2,
};

enum ResultStatus : uint32_t {
    kResultDelivered = 0,
    kResultNoSuchAddress = 1,
    kResultRefused = 2,
};

}  // namespace relay
