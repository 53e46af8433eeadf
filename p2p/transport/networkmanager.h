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
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "p2p/base/socketaddress.h"

namespace p2p {

struct Network {
    std::string label;   // "net<index>"
    unsigned index = 0;  // 0 for the first network seen; local preference 65535 - index
    SocketAddress address;  // port 0
    bool loopback = false;
};

class NetworkManager {
public:
    NetworkManager() = default;
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    void set_allow_loopback(bool allow) { m_allowLoopback = allow; }
    bool allow_loopback() const { return m_allowLoopback; }

    // The networks now, in the order the system lists its adapters. False,
    // with *networks empty and *error (when given) the system's code, when
    // the adapters cannot be read.
    bool GetNetworks(std::vector<Network>* networks, unsigned long* error = nullptr);

    // Whether an address of an adapter of that type (IF_TYPE_*) is offered.
    static bool IsUsable(uint32_t ip, unsigned long ifType, bool allowLoopback);

private:
    unsigned IndexOf(const std::string& adapter, uint32_t ip);

    bool m_allowLoopback = false;
    // (adapter name, address) -> index; the names stay on this machine.
    std::map<std::pair<std::string, uint32_t>, unsigned> m_indexes;
};

}  // namespace p2p
