// NetworkManager: the machine's IPv4 networks on which a session may open
// a UDP socket. Each network is one unicast address of an adapter that is
// up: Ethernet, Wi-Fi or PPP, never a tunnel or another odd kind, never a
// link-local 169.254/16 address (no DHCP, nobody to reach). Loopback is
// left out unless allowed: it only reaches this machine, which is what
// tests and a two-host demo on one machine need.
//
// A network's label ("net0", "net1", ...) and index stay the same for
// the manager's life, so the candidates of one session keep their
// priorities; the label is what the peer sees, never the adapter's name.
//
// Reading the adapters takes milliseconds, and every session asks when it
// starts, so one read serves for kListMaxAgeMs: an adapter that comes up or
// goes away is seen by the sessions that start after that at the latest,
// or at once after ForgetList (a caller whose bind to a listed address
// failed). A failed read is not kept.
//
// The manager also keeps the path MTUs that sessions measured towards
// their peers (PathMtuCache); ForgetList drops them too.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "p2p/base/clock.h"
#include "p2p/base/socketaddress.h"
#include "p2p/transport/pathmtucache.h"

namespace p2p {

struct Network {
    std::string label;   // "net<index>"
    unsigned index = 0;  // 0 for the first network seen; local preference 65535 - index
    SocketAddress address;  // port 0
    bool loopback = false;
};

class NetworkManager {
public:
    static constexpr int64_t kListMaxAgeMs = 10000;

    // `clock` is not owned and outlives the manager.
    explicit NetworkManager(Clock* clock = SystemClock::Instance()) : m_clock(clock), m_pathMtus(clock) {}
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    void set_allow_loopback(bool allow) { m_allowLoopback = allow; }
    bool allow_loopback() const { return m_allowLoopback; }

    // The networks now, in the order the system lists its adapters. False,
    // with *networks empty and *error (when given) the system's code, when
    // the adapters cannot be read.
    bool GetNetworks(std::vector<Network>* networks, unsigned long* error = nullptr);
    // The next GetNetworks reads the adapters again.
    void ForgetList() {
        m_readAtMs = -1;
        m_pathMtus.Forget();
    }
    PathMtuCache& path_mtus() { return m_pathMtus; }
    // How often the adapters were read.
    uint64_t SystemReads() const { return m_systemReads; }

    // Whether an address of an adapter of that type (IF_TYPE_*) is offered.
    static bool IsUsable(uint32_t ip, unsigned long ifType, bool allowLoopback);

private:
    // An address as the system listed it, before IsUsable.
    struct Listed {
        std::string adapter;
        SocketAddress address;  // port 0
        unsigned long ifType;
    };

    bool ReadAdapters(unsigned long* error);
    unsigned IndexOf(const std::string& adapter, uint32_t ip);

    Clock* m_clock;
    bool m_allowLoopback = false;
    std::vector<Listed> m_listed;
    int64_t m_readAtMs = -1;  // -1: nothing kept
    uint64_t m_systemReads = 0;
    // (adapter name, address) -> index; the names stay on this machine.
    std::map<std::pair<std::string, uint32_t>, unsigned> m_indexes;
    PathMtuCache m_pathMtus;
};

}  // namespace p2p
