#include "p2p/transport/basicportallocator.h"

#include "p2p/base/thread.h"

namespace p2p {

BasicPortAllocator::BasicPortAllocator(NetworkManager* networks, const SocketAddress& stunServer,
                                       const SocketAddress& relay)
    : m_networks(networks), m_relay(relay) {
    m_settings.stunServer = stunServer;
}

TransportChannel* BasicPortAllocator::CreateChannel(const std::string& sessionId, bool controlling) {
    return P2PTransportChannel::Create(Thread::Current(), m_networks, m_settings, sessionId, controlling).release();
}

}  // namespace p2p
