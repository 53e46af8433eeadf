#include "p2p/transport/networkmanager.h"

#include "p2p/transport/adapteraddresses.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <memory>

namespace p2p {

bool NetworkManager::IsUsable(uint32_t ip, unsigned long ifType, bool allowLoopback) {
    const bool loopbackAddress = (ip >> 24) == 127;
    if (ifType == IF_TYPE_SOFTWARE_LOOPBACK || loopbackAddress) return allowLoopback && loopbackAddress;
    if (ifType != IF_TYPE_ETHERNET_CSMACD && ifType != IF_TYPE_IEEE80211 && ifType != IF_TYPE_PPP) return false;
    if ((ip >> 16) == 0xA9FE) return false;  // 169.254/16, RFC 3927
    return ip != 0 && (ip >> 28) != 0xE && ip != 0xFFFFFFFF;
}

unsigned NetworkManager::IndexOf(const std::string& adapter, uint32_t ip) {
    auto key = std::make_pair(adapter, ip);
    auto found = m_indexes.find(key);
    if (found != m_indexes.end()) return found->second;
    const unsigned index = static_cast<unsigned>(m_indexes.size());
    m_indexes.emplace(key, index);
    return index;
}

bool NetworkManager::GetNetworks(std::vector<Network>* networks, unsigned long* error) {
    networks->clear();
    const int64_t now = m_clock->Milliseconds();
    if (m_readAtMs < 0 || now - m_readAtMs >= kListMaxAgeMs) {
        if (!ReadAdapters(error)) return false;
        m_readAtMs = now;
    }
    for (const Listed& listed : m_listed) {
        if (!IsUsable(listed.address.ip(), listed.ifType, m_allowLoopback)) continue;
        Network network;
        network.index = IndexOf(listed.adapter, listed.address.ip());
        network.label = "net" + std::to_string(network.index);
        network.address = listed.address;
        network.loopback = (listed.address.ip() >> 24) == 127;
        networks->push_back(network);
    }
    return true;
}

bool NetworkManager::ReadAdapters(unsigned long* error) {
    ++m_systemReads;
    m_listed.clear();
    m_readAtMs = -1;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                        GAA_FLAG_SKIP_FRIENDLY_NAME;
    std::unique_ptr<unsigned char[]> buffer;
    const ULONG result = ReadAdapterAddresses(flags, &buffer);
    if (result == ERROR_NO_DATA) return true;
    if (result != NO_ERROR) {
        if (error) *error = result;
        return false;
    }
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) continue;
        for (IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const SOCKADDR* sa = unicast->Address.lpSockaddr;
            if (!sa || sa->sa_family != AF_INET) continue;
            SocketAddress address;
            if (!address.FromSockAddr(*reinterpret_cast<const sockaddr_in*>(sa))) continue;
            address.SetPortNumber(0);
            m_listed.push_back(Listed{adapter->AdapterName ? adapter->AdapterName : "", address, adapter->IfType});
        }
    }
    return true;
}

}  // namespace p2p
