// PathMtuCache: the path MTU found towards each remote address, so that
// the tunnels after the first to a peer start with full-sized segments
// without measuring again (a measurement is a few milliseconds of ICMP
// echoes, paid before the stream's first segment).
//
// An entry serves for kMaxAgeMs from the measurement; a route that changed
// meanwhile costs at most fragmented datagrams until then, since the
// stream's datagrams do not forbid fragmentation. Remote addresses come
// from peers, so the table holds at most kMaxEntries, the oldest giving
// way. Forget drops everything (the machine's networks changed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "p2p/base/clock.h"

namespace p2p {

class PathMtuCache {
public:
    static constexpr int64_t kMaxAgeMs = 10 * 60 * 1000;
    static constexpr size_t kMaxEntries = 32;

    // `clock` is not owned and outlives the cache.
    explicit PathMtuCache(Clock* clock) : m_clock(clock) {}

    // The MTU measured towards `remoteIp` (host order) within kMaxAgeMs.
    bool Find(uint32_t remoteIp, uint16_t* mtu) const;
    void Note(uint32_t remoteIp, uint16_t mtu);
    void Forget() { m_entries.clear(); }

private:
    struct Entry {
        uint32_t remoteIp;
        uint16_t mtu;
        int64_t measuredAtMs;
    };

    Clock* m_clock;
    std::vector<Entry> m_entries;  // oldest first
};

}  // namespace p2p
