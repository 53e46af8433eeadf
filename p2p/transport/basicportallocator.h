// BasicPortAllocator: the transport factory of the session manager. It
// keeps the settings of the machine's transports (the network list, the
// STUN server) and makes one P2PTransportChannel per session.
//
// It is made before the socket server and the library thread exist, so a
// channel takes its sockets from the socket server of the thread that is
// current when the channel is made, not from anything fixed here.
#pragma once

#include <string>

#include "p2p/base/socketaddress.h"
#include "p2p/transport/networkmanager.h"
#include "p2p/transport/p2ptransportchannel.h"
#include "p2p/transport/transportchannel.h"

namespace p2p {

class BasicPortAllocator : public TransportFactory {
public:
    // `networks` is not owned and outlives the allocator and its channels.
    // `stunServer` is numeric (a host name is not looked up: that would
    // block); nil means no server-reflexive candidates. The protocol has no
    // relay, so `relay` is kept only to be read back.
    BasicPortAllocator(NetworkManager* networks, const SocketAddress& stunServer,
                       const SocketAddress& relay = SocketAddress());

    const SocketAddress& stun_address() const { return m_settings.stunServer; }
    const SocketAddress& relay_address() const { return m_relay; }

    // The STUN retransmission schedule (RFC 5389 §7.2.1 by default).
    void set_stun_schedule(const StunTransaction::Schedule& schedule) { m_settings.stunSchedule = schedule; }
    // The largest stream segment, header included; 0 leaves it to the
    // path MTU alone.
    void set_max_segment_size(size_t bytes) { m_settings.maxSegmentSize = bytes; }
    // For tests of the TCP fallback: channels open no UDP socket at all, as
    // behind a firewall that lets no UDP through.
    void set_udp_blocked(bool blocked) { m_settings.udpBlocked = blocked; }
    bool udp_blocked() const { return m_settings.udpBlocked; }
    // How long an accepted TCP connection may wait before its first check
    // (10 s by default; tests shorten it).
    void set_tcp_proof_timeout(int64_t ms) { m_settings.tcpProofTimeoutMs = ms; }

    // *** TransportFactory methods ***
    // NULL without a current thread with a socket server.
    TransportChannel* CreateChannel(const std::string& sessionId, bool controlling) override;

private:
    NetworkManager* m_networks;
    P2PTransportChannel::Settings m_settings;
    SocketAddress m_relay;
};

}  // namespace p2p
