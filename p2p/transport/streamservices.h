// What the reliable stream needs from its surroundings: a way to send a
// datagram on the selected path, a millisecond clock and one wake-up.
// The engine implements them on its thread (the socket, the thread's
// clock, a delayed message); the tests on a virtual pipe and clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace p2p {

enum class SendResult { Sent, WouldBlock, Failed };

class StreamPacketSender {
public:
    virtual ~StreamPacketSender() = default;
    // One whole datagram. WouldBlock: the stream waits for OnWritable.
    // Failed: the datagram is gone, as if the network lost it.
    virtual SendResult SendPacket(const uint8_t* data, size_t len) = 0;
};

class StreamClock {
public:
    virtual ~StreamClock() = default;
    // Milliseconds since some fixed point; never goes back.
    virtual int64_t Milliseconds() = 0;
    // For measuring rates and pacing: a round trip on a direct path can
    // be well under a millisecond. Need not share Milliseconds' fixed point.
    virtual int64_t Microseconds() { return Milliseconds() * 1000; }
};

// One wake-up slot: SetTimer replaces the armed time. When it comes, the
// owner calls ReliableStream::OnTimer. Firing late or spuriously is
// harmless; the stream checks its own deadlines.
class StreamTimer {
public:
    virtual ~StreamTimer() = default;
    virtual void SetTimer(int64_t atMs) = 0;
    virtual void CancelTimer() = 0;
};

}  // namespace p2p
