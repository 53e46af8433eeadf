#include "p2p/transport/pathmtucache.h"

#include <algorithm>

namespace p2p {

bool PathMtuCache::Find(uint32_t remoteIp, uint16_t* mtu) const {
    const int64_t now = m_clock->Milliseconds();
    for (const Entry& entry : m_entries) {
        if (entry.remoteIp != remoteIp || now - entry.measuredAtMs >= kMaxAgeMs) continue;
        *mtu = entry.mtu;
        return true;
    }
    return false;
}

void PathMtuCache::Note(uint32_t remoteIp, uint16_t mtu) {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& entry) { return entry.remoteIp == remoteIp; }),
                    m_entries.end());
    if (m_entries.size() >= kMaxEntries) m_entries.erase(m_entries.begin());
    m_entries.push_back(Entry{remoteIp, mtu, m_clock->Milliseconds()});
}

}  // namespace p2p
