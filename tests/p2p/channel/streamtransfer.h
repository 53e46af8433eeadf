// Moves a known pattern through one stream and checks what comes back:
// writes `toSend` bytes as fast as the stream takes them and reads what the
// peer sends, comparing it with the peer's pattern. It closes once it has
// sent everything and has `expected` bytes or the peer's end: data that
// arrives after a local Close is dropped.
#pragma once

#include "p2p/base/sigslot.h"
#include "p2p/base/stream.h"

#include <cstdint>
#include <ostream>
#include <vector>

class CStreamTransfer : public p2p::has_slots<> {
public:
    // The stream is not owned; `seed` picks this side's pattern.
    CStreamTransfer(p2p::StreamInterface* stream, uint64_t toSend, uint64_t expected, uint8_t seed,
                    uint8_t peerSeed);

    static uint8_t PatternByte(uint8_t seed, uint64_t offset) {
        return static_cast<uint8_t>(seed + offset + (offset >> 16) * 7);
    }

    bool opened = false;
    bool closed = false;  // SE_CLOSE came
    int closeError = -1;
    bool eos = false;
    bool corrupt = false;
    bool writeFailed = false;
    uint64_t sent = 0;
    uint64_t received = 0;

    // Everything sent and received intact, and closed here; a peer's close
    // that came first was clean. (After both closed, the end shows as the
    // channel's stream termination, not as an event.)
    bool Finished() const {
        return m_closedLocal && sent == m_toSend && received == m_expected && !corrupt &&
               (!closed || closeError == 0);
    }

private:
    void OnEvent(p2p::StreamInterface* stream, int events, int error);
    void TryWrite();
    void ReadAll();
    void MaybeClose();

    p2p::StreamInterface* m_stream;
    uint64_t m_toSend;
    uint64_t m_expected;
    uint8_t m_seed;
    uint8_t m_peerSeed;
    bool m_closedLocal = false;
    std::vector<uint8_t> m_buffer;
};

inline std::ostream& operator<<(std::ostream& os, const CStreamTransfer& t) {
    return os << "sent " << t.sent << " received " << t.received << " closed " << t.closed << " error "
              << t.closeError << " eos " << t.eos << " corrupt " << t.corrupt << " writeFailed " << t.writeFailed;
}

