#include "engine/interfacemtu.h"

#include "p2p/transport/adapteraddresses.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <memory>

uint32_t LocalInterfaceMtu(uint32_t localIp) {
    if (localIp == 0)
        return 0;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                        GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    std::unique_ptr<unsigned char[]> buffer;
    if (p2p::ReadAdapterAddresses(flags, &buffer) != NO_ERROR)
        return 0;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter; adapter = adapter->Next) {
        for (IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const SOCKADDR* sa = unicast->Address.lpSockaddr;
            if (!sa || sa->sa_family != AF_INET)
                continue;
            if (ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr) != localIp)
                continue;
            // Windows' loopback says "no limit" this way.
            return adapter->Mtu == 0xFFFFFFFF ? 0 : adapter->Mtu;
        }
    }
    return 0;
}
