/*
 * Sets up one session's path and then carries its traffic, driven by socket events, timers and
 * messages posted to the thread. Connect opens the sockets and gives their addresses to the ICE
 * agent; results come back through slots that note them in m_pending fields, and a posted message
 * turns those into signals. Selection fixes m_selectedSocket and m_selectedRemote, which decide
 * which segments are accepted and where SendPacket sends. CreateStream works only after that; the
 * stream then receives through OnPathSegment. Socket ids are positions in the two port vectors, so
 * ports stay in place until the destructor.
 */
#include "p2p/transport/p2ptransportchannel.h"

#include <winsock2.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "p2p/base/asyncsocket.h"
#include "p2p/base/thread.h"
#include "p2p/transport/segment.h"
#include "p2p/transport/stunrandom.h"
#include "p2p/xml/xmlelement.h"

namespace p2p {

namespace {

// Ids of the messages this channel posts to itself. A flag keeps MSG_SIGNALS and MSG_SETTLE_PORTS
// from being queued twice; MSG_EARLY_SEGMENT is posted at most once because CreateStream makes one
// stream only.
constexpr uint32_t MSG_SIGNALS = 1;
constexpr uint32_t MSG_EARLY_SEGMENT = 2;
constexpr uint32_t MSG_SETTLE_PORTS = 3;

// The agent only needs to know roughly when the path last carried data:
// its keep-alive comes after 15 s of silence.
constexpr int64_t kSentNoteIntervalMs = 1000;
// 20 bytes of IPv4 header without options plus 8 of UDP: an MTU of 1500 leaves 1472 bytes for a
// segment.
constexpr size_t kIpUdpHeaders = 28;

StunAddress ToStun(const SocketAddress& address) {
    return StunAddress::Ipv4(address.ip(), address.port());
}

// On false *out is untouched, so a rejected address cannot disturb a value the caller already
// holds there.
bool ToSocketAddress(const StunAddress& address, SocketAddress* out) {
    if (address.family != StunAddress::kIpv4) return false;
    *out = SocketAddress(address.Ipv4Value(), address.port);
    return true;
}

// RFC 5389 §6: the fixed header with the magic cookie; the codec checks
// the rest.
bool LooksLikeStun(const uint8_t* data, size_t len) {
    // The length test has to come first: it makes reading bytes 4 to 7 valid for a short datagram.
    return len >= kStunHeaderSize && data[4] == 0x21 && data[5] == 0x12 && data[6] == 0xA4 &&
           data[7] == 0x42;
}

// Holds the stream's ACKs for in-order data while one read event drains
// the socket, and lets the one ACK owed go at its end.
class CReceiveBatch {
public:
    // A null stream makes the batch do nothing, which covers a socket that is not the path's and
    // the time before CreateStream.
    CReceiveBatch(ReliableStream* stream, LivenessGuard alive) : m_stream(stream), m_alive(std::move(alive)) {
        if (m_stream) m_stream->BeginReceiveBatch();
    }
    // A handler run during the batch may have destroyed the channel and its stream, so the raw
    // pointer is used only while the guard holds.
    ~CReceiveBatch() {
        if (m_stream && m_alive) m_stream->EndReceiveBatch();
    }
    CReceiveBatch(const CReceiveBatch&) = delete;
    CReceiveBatch& operator=(const CReceiveBatch&) = delete;

private:
    ReliableStream* m_stream;
    LivenessGuard m_alive;
};

}  // namespace

// One UDP socket and its STUN query. Each Port is held by unique_ptr, so its address survives
// growth of m_ports; the stunTimer callback captures that address.
struct P2PTransportChannel::Port {
    // Equals the position in m_ports, which is how FindPort(int) looks it up.
    int id = 0;
    Network network;
    std::unique_ptr<AsyncSocket> socket;  // null once closed after selection
    bool connected = false;                // to the selected remote
    SocketAddress host;
    std::unique_ptr<ThreadTimer> stunTimer;  // before the client, which uses it
    std::unique_ptr<StunBindingClient> binding;
    // No STUN result is awaited any more: set at once without a server, by OnBindingDone on any
    // outcome, or by SettlePorts.
    bool gathered = false;
};

std::unique_ptr<P2PTransportChannel> P2PTransportChannel::Create(Thread* thread, NetworkManager* networks,
                                                                 const Settings& settings,
                                                                 const std::string& sessionId, bool controlling) {
    // The socket server is checked here because OpenPort and PathSegmentSize use it without a
    // test.
    if (!thread || !thread->socketserver() || !networks) return nullptr;
    std::unique_ptr<P2PTransportChannel> channel(new P2PTransportChannel(thread, networks, settings, sessionId));
    if (!channel->Init(controlling)) return nullptr;
    return channel;
}

// The agent timer's callback uses m_agent, which is still null here. That holds because the timer
// is handed to nobody but the agent, in Init.
P2PTransportChannel::P2PTransportChannel(Thread* thread, NetworkManager* networks, const Settings& settings,
                                         const std::string& sessionId)
    : m_thread(thread),
      m_networks(networks),
      m_settings(settings),
      m_sessionId(sessionId),
      m_clock(SystemClock::Instance()),
      m_agentTimer(thread, SystemClock::Instance(), [this] { m_agent->OnTimer(); }),
      m_buffer(kReceiveBufferSize) {}

// The agent gets pointers to this channel's timer, HMAC and sender interface, so these must
// outlive it; the destructor resets m_agent while they still exist.
bool P2PTransportChannel::Init(bool controlling) {
    if (!m_hmac.IsAvailable()) return false;
    IceAgent::Services services;
    services.sender = this;
    services.clock = m_clock;
    services.timer = &m_agentTimer;
    services.hmac = &m_hmac;
    services.random = StunRandomBytes;
    m_agent = IceAgent::Create(services, controlling ? IceAgent::Role::kControlling : IceAgent::Role::kControlled);
    if (!m_agent) return false;
    // The slots are connected before the agent is given any candidate, so nothing it raises about
    // them is missed.
    m_agent->SignalCandidateReady.connect(this, &P2PTransportChannel::OnCandidateReady);
    m_agent->SignalSelected.connect(this, &P2PTransportChannel::OnSelected);
    m_agent->SignalFailed.connect(this, &P2PTransportChannel::OnAgentFailed);
    return true;
}

P2PTransportChannel::~P2PTransportChannel() {
    // First, so that a loop further up the call stack which is calling out sees the channel as
    // gone; then the messages still queued for it are removed, as they would reach a dead object.
    m_liveness.End();
    m_thread->Clear(this);
    // The stream first: an open connection sends its reset on our sockets.
    if (m_stream) {
        // Without this, ending the stream could call OnStreamTerminated, which would post a new
        // message to this channel after the Clear above.
        m_stream->SetTerminatedHandler(nullptr);
        m_stream.reset();
    }
    // The stream was given a raw pointer to this timer, so the timer goes after it.
    m_streamTimer.reset();
    m_agent.reset();
    m_ports.clear();
    m_tcpPorts.clear();
}

// *** TransportChannel methods ***

void P2PTransportChannel::Connect() {
    if (m_connected) return;
    m_connected = true;
    std::vector<Network> networks;
    unsigned long error = 0;
    // A failed read leaves the list empty, so it ends in the same branch below as a machine with
    // no usable network.
    m_networks->GetNetworks(&networks, &error);
    if (!m_settings.udpBlocked)
        for (const Network& network : networks) OpenPort(network);
    // After the UDP ones, so that UDP candidates go out first.
    for (const Network& network : networks) OpenTcpPort(network);
    // One open socket of either kind is enough to go on. With none, the session fails with
    // WSAENETDOWN, told from the queue and not from inside Connect.
    if (m_ports.empty() && m_tcpPorts.empty()) {
        m_pendingFailed = true;
        m_pendingFailError = WSAENETDOWN;
        PostSignals();
    }
    // Needed when no UDP port has to wait for a server: no OnBindingDone would come to end the
    // gathering.
    CheckGatheringComplete();
}

void P2PTransportChannel::OpenPort(const Network& network) {
    std::unique_ptr<AsyncSocket> socket(m_thread->socketserver()->CreateAsyncSocket(SOCK_DGRAM));
    // Port 0 lets the system choose one. A failure skips this network only; Connect goes on with
    // the others.
    if (!socket || socket->Bind(SocketAddress(network.address.ip(), 0)) != 0) {
        m_networks->ForgetList();  // the address may have gone since the list was read
        return;
    }
    socket->SetOption(Socket::OPT_RCVBUF, kSocketBufferBytes);
    socket->SetOption(Socket::OPT_SNDBUF, kSocketBufferBytes);
    auto port = std::make_unique<Port>();
    // Taken before the push_back, so the first port gets 0, the second 1, each its own position in
    // the vector.
    port->id = static_cast<int>(m_ports.size());
    port->network = network;
    port->host = socket->GetLocalAddress();
    socket->SignalReadEvent.connect(this, &P2PTransportChannel::OnReadEvent);
    socket->SignalWriteEvent.connect(this, &P2PTransportChannel::OnWriteEvent);
    port->socket = std::move(socket);
    Port* p = port.get();
    m_ports.push_back(std::move(port));

    // The port is already in m_ports, since SendTo finds the socket by the id the agent is told
    // here.
    m_agent->AddHostCandidate(p->id, ToStun(p->host), network.label, network.index);
    if (m_settings.stunServer.ip() == 0 || m_settings.stunServer.port() == 0) {
        p->gathered = true;
        return;
    }
    StunBindingClient* binding = nullptr;
    // The callback captures the port, not the client: the client does not exist yet and takes this
    // timer in its constructor.
    p->stunTimer = std::make_unique<ThreadTimer>(m_thread, m_clock, [this, p] { p->binding->OnTimer(); });
    p->binding = std::make_unique<StunBindingClient>(this, m_clock, p->stunTimer.get(), StunRandomBytes,
                                                     m_settings.stunSchedule);
    binding = p->binding.get();
    // Connected before Start, so that a result raised from within Start would still arrive.
    binding->SignalDone.connect(this, &P2PTransportChannel::OnBindingDone);
    binding->Start(p->id, ToStun(m_settings.stunServer));
}

void P2PTransportChannel::OpenTcpPort(const Network& network) {
    // The base is 65536, so the second listener gets 65537 and no UDP id collides with it.
    const int id = kTcpSocketIdBase + static_cast<int>(m_tcpPorts.size());
    std::unique_ptr<TcpPort> port =
        TcpPort::Create(m_thread, m_clock, id, network.address, m_settings.tcpProofTimeoutMs, this);
    if (!port) {
        m_networks->ForgetList();
        return;
    }
    // Read before the move below, after which `port` is null.
    const StunAddress address = ToStun(port->address());
    m_tcpPorts.push_back(std::move(port));
    m_agent->AddHostCandidate(id, address, network.label, network.index, Candidate::Protocol::kTcp);
}

// Null for a UDP id or for -1, so callers also use it to tell the two kinds apart: 65537 gives
// index 1, while 3 gives a negative index and null.
TcpPort* P2PTransportChannel::FindTcpPort(int socketId) const {
    const int index = socketId - kTcpSocketIdBase;
    if (index < 0 || static_cast<size_t>(index) >= m_tcpPorts.size()) return nullptr;
    return m_tcpPorts[index].get();
}

void P2PTransportChannel::OnRemoteCandidates(const std::vector<const XmlElement*>& candidates) {
    for (const XmlElement* element : candidates) {
        Candidate candidate;
        // A null or malformed element is skipped and the rest of the batch still counts.
        if (element && Candidate::FromXml(*element, &candidate)) m_agent->AddRemoteCandidate(candidate);
    }
}

// The channel keeps ownership of the stream, and the pointer is good until the channel goes. Null
// before a pair is selected and on a second call, even if the first stream has ended.
StreamInterface* P2PTransportChannel::CreateStream(uint32_t localConversation, uint32_t remoteConversation) {
    if (!m_writable || m_stream) return nullptr;
    m_streamTimer = std::make_unique<ThreadTimer>(m_thread, m_clock, [this] {
        if (m_stream) m_stream->OnTimer();
    });
    m_stream = std::make_unique<ReliableStream>(this, this, m_streamTimer.get(), localConversation,
                                                remoteConversation);
    // Size, initial sequence and handler are all set before Start, which sets the stream going.
    m_stream->SetSegmentSize(PathSegmentSize());
    uint32_t iss = 0;
    if (StunRandomBytes(reinterpret_cast<uint8_t*>(&iss), sizeof(iss))) m_stream->SetInitialSequence(iss);
    m_stream->SetTerminatedHandler([this](int error) { OnStreamTerminated(error); });
    m_stream->Start();
    // The peer's SYN that came early goes in from the queue, so that the
    // stream's first events reach a reader that is connected by then.
    if (!m_earlySegment.empty()) m_thread->Post(this, MSG_EARLY_SEGMENT);
    return m_stream.get();
}

// The largest segment for the selected path, so it needs m_selectedRemote to be set. On UDP it may
// run an MTU probe on the calling thread. With an MTU of 1500 and a cap above 1472 the result is
// 1472; a loopback MTU of 65535 gives 65507, which the cap then limits.
size_t P2PTransportChannel::PathSegmentSize() {
    size_t cap = ReliableStream::kMaxSegmentSize;
    if (m_settings.maxSegmentSize != 0) cap = std::min(cap, m_settings.maxSegmentSize);
    // A frame holds up to 65535 bytes, more than the largest segment.
    if (SelectedIsTcp()) return cap;
    // Stays in force when the probe fails or reports an MTU too small to use.
    size_t size = ReliableStream::kDefaultSegmentSize;
    // The probe is there to go beyond the size an unknown MTU gets; under a
    // cap no larger than that it has nothing to find, and it costs
    // milliseconds of set-up.
    if (cap <= size) return std::max(ReliableStream::kMinSegmentSize, cap);
    // Measured once per peer address for a while: a later tunnel to it
    // needs no probe on its way to the first segment.
    PathMtuCache& known = m_networks->path_mtus();
    uint16_t mtu = 0;
    if (!known.Find(m_selectedRemote.ip(), &mtu)) {
        ++m_stats.mtuProbes;
        std::unique_ptr<Socket> probe(m_thread->socketserver()->CreateSocket(SOCK_DGRAM));
        if (probe && probe->Connect(m_selectedRemote) == 0 && probe->EstimateMTU(&mtu) == 0)
            known.Note(m_selectedRemote.ip(), mtu);
        else
            mtu = 0;
    }
    // The comparison also keeps the unsigned subtraction from wrapping: an MTU of 20 would
    // otherwise give a huge size.
    if (mtu > kIpUdpHeaders) size = mtu - kIpUdpHeaders;
    // The lower bound is applied last, so it wins over a configured cap below kMinSegmentSize.
    return std::max(ReliableStream::kMinSegmentSize, std::min(size, cap));
}

// *** Looking in ***

std::vector<P2PTransportChannel::PortInfo> P2PTransportChannel::Ports() const {
    std::vector<PortInfo> ports;
    for (const auto& port : m_ports) {
        PortInfo info;
        info.network = port->network.label;
        info.host = port->host;
        // Without a STUN server there is no client, and `stun` stays kIdle. The host address is a
        // stored copy, so it is reported even after the socket was closed.
        if (port->binding) {
            info.stun = port->binding->GetResult();
            if (info.stun == StunBindingClient::Result::kSucceeded)
                ToSocketAddress(port->binding->MappedAddress(), &info.mapped);
        }
        ports.push_back(info);
    }
    return ports;
}

std::vector<const TcpPort*> P2PTransportChannel::TcpPorts() const {
    std::vector<const TcpPort*> ports;
    for (const auto& port : m_tcpPorts) ports.push_back(port.get());
    return ports;
}

uint64_t P2PTransportChannel::TimerWakeups() const {
    uint64_t fired = m_agentTimer.Fired();
    if (m_streamTimer) fired += m_streamTimer->Fired();
    for (const auto& port : m_ports)
        if (port->stunTimer) fired += port->stunTimer->Fired();
    return fired;
}

// *** Sockets ***

P2PTransportChannel::Port* P2PTransportChannel::FindPort(AsyncSocket* socket) const {
    // A port closed after selection holds null and so matches no live socket.
    for (const auto& port : m_ports)
        if (port->socket.get() == socket) return port.get();
    return nullptr;
}

P2PTransportChannel::Port* P2PTransportChannel::FindPort(int socketId) const {
    // Covers -1, the value of m_selectedSocket before selection, as well as TCP ids, which lie
    // above the UDP range.
    if (socketId < 0 || static_cast<size_t>(socketId) >= m_ports.size()) return nullptr;
    return m_ports[socketId].get();
}

void P2PTransportChannel::OnReadEvent(AsyncSocket* socket) {
    Port* port = FindPort(socket);
    if (!port) return;
    // Taken before anything is read, because the socket, the port and m_buffer all go with the
    // channel.
    const LivenessGuard alive(m_liveness);
    const CReceiveBatch batch(port->id == m_selectedSocket ? m_stream.get() : nullptr, alive);
    // Failed reads that `continue` count towards the limit too, so a run of errors cannot hold the
    // thread without end.
    for (size_t i = 0; i < kMaxReadsPerNotice; ++i) {
        SocketAddress from;
        const int received = socket->RecvFrom(m_buffer.data(), m_buffer.size(), &from);
        if (received < 0) {
            // An ICMP error for an earlier send (a connected socket may
            // also see it as a refusal), or an oversized datagram: that one
            // is gone, the next may be fine.
            const int error = socket->GetError();
            if (error == WSAECONNRESET || error == WSAECONNREFUSED || error == WSAEMSGSIZE) continue;
            return;
        }
        ++m_stats.datagramsReceived;
        // An empty datagram is counted but goes no further: OnDatagram reads data[0]
        // unconditionally.
        if (received > 0) OnDatagram(port, from, m_buffer.data(), static_cast<size_t>(received));
        // A reader's handler may have ended the session, and the channel.
        if (!alive) return;
    }
}

void P2PTransportChannel::OnWriteEvent(AsyncSocket* socket) {
    Port* port = FindPort(socket);
    // Writability of any other socket is of no interest, since the stream sends on the selected
    // one alone.
    if (port && m_stream && port->id == m_selectedSocket) m_stream->OnWritable();
}

void P2PTransportChannel::OnDatagram(Port* port, const SocketAddress& from, const uint8_t* data, size_t len) {
    const uint8_t first = data[0];
    // STUN messages start with two zero bits, so the first byte alone separates them from
    // segments.
    if ((first & 0xC0) == 0) {
        if (!LooksLikeStun(data, len)) {
            ++m_stats.dropped;
            return;
        }
        ++m_stats.stunReceived;
        const StunAddress source = ToStun(from);
        // The socket serves both the STUN server and the peer. While its query is pending the
        // client looks first, and whatever it does not claim falls through to the agent.
        if (port->binding && port->binding->GetResult() == StunBindingClient::Result::kPending &&
            port->binding->OnStunPacket(port->id, source, data, len))
            return;
        m_agent->OnStunPacket(port->id, source, data, len);
        return;
    }
    // Socket and source must both match the selected pair, so segments that arrive before
    // selection are dropped as well.
    if (IsSegmentMarker(first) && m_writable && port->id == m_selectedSocket && from == m_selectedRemote) {
        OnPathSegment(data, len);
        return;
    }
    ++m_stats.dropped;
}

// Callers have already matched socket and remote address. Without a stream one segment is kept and
// a newer one replaces it, so the memory used stays within one datagram or frame.
void P2PTransportChannel::OnPathSegment(const uint8_t* data, size_t len) {
    ++m_stats.segmentsReceived;
    if (m_stream)
        m_stream->OnPacket(data, len);
    else
        m_earlySegment.assign(data, data + len);  // the stream is made later
}

SendResult P2PTransportChannel::SendTo(int socketId, const StunAddress& to, const uint8_t* data, size_t len) {
    SocketAddress address;
    if (!ToSocketAddress(to, &address)) return SendResult::Failed;
    // UDP ids yield null here and go on to SendOnPort.
    if (TcpPort* tcp = FindTcpPort(socketId)) {
        // Only the controlling side opens connections (docs/protocol.md, "TCP").
        const SendResult result =
            tcp->Send(address, data, len, m_agent->GetRole() == IceAgent::Role::kControlling);
        if (result == SendResult::Sent) ++m_stats.datagramsSent;
        return result;
    }
    const SendResult result = SendOnPort(FindPort(socketId), address, data, len);
    if (result == SendResult::Sent) ++m_stats.datagramsSent;
    return result;
}

SendResult P2PTransportChannel::SendOnPort(Port* port, const SocketAddress& to, const uint8_t* data, size_t len) {
    // Covers an unknown id and a socket that SettlePorts has closed.
    if (!port || !port->socket) return SendResult::Failed;
    int sent = -1;
    if (!port->connected)
        sent = port->socket->SendTo(data, len, to);
    else if (to == m_selectedRemote)
        sent = port->socket->Send(data, len);
    else
        return SendResult::Failed;  // a connected socket speaks to its peer only
    if (sent >= 0) return SendResult::Sent;
    // WouldBlock is kept apart from Failed because it passes: the socket's write event later
    // reaches the stream through OnWriteEvent.
    return port->socket->GetError() == WSAEWOULDBLOCK ? SendResult::WouldBlock : SendResult::Failed;
}

SendResult P2PTransportChannel::SendPacket(const uint8_t* data, size_t len) {
    if (TcpPort* tcp = FindTcpPort(m_selectedSocket)) {
        // The last argument is false, so no connection is opened here: the selected one exists or
        // the send does not succeed.
        const SendResult result = tcp->Send(m_selectedRemote, data, len, false);
        if (result != SendResult::Sent) return result;
    } else {
        const SendResult result = SendOnPort(FindPort(m_selectedSocket), m_selectedRemote, data, len);
        if (result != SendResult::Sent) return result;
    }
    ++m_stats.datagramsSent;
    const int64_t now = m_clock->Milliseconds();
    // At most one note a second: after one at 5000 ms, a send at 5999 passes silently and one at
    // 6000 tells the agent.
    if (now - m_lastSentNoted >= kSentNoteIntervalMs) {
        m_lastSentNoted = now;
        m_agent->OnSelectedPathSent();
    }
    return SendResult::Sent;
}

// *** TCP connections ***

void P2PTransportChannel::OnTcpFrame(TcpPort* port, const SocketAddress& remote, bool proven, const uint8_t* data,
                                     size_t len) {
    ++m_stats.datagramsReceived;
    // Relies on a frame of at least one byte.
    const uint8_t first = data[0];
    const bool stun = (first & 0xC0) == 0;
    // An accepted connection opens with an authentic check or not at all.
    if (!proven) {
        if (!stun || !m_agent->IsAuthenticCheck(data, len)) {
            ++m_stats.dropped;
            port->CloseConnection(remote);
            return;
        }
        // Control falls through on purpose: the frame that proved the connection is also a check
        // the agent must answer below.
        port->SetProven(remote);
    }
    if (stun) {
        // A frame carries one whole message: anything short of that is no
        // longer our protocol.
        StunMessage message;
        // Stricter than for UDP, where a bad datagram is just dropped. The parsed message serves
        // this test only; the agent gets the raw bytes.
        if (!LooksLikeStun(data, len) || StunMessage::Parse(data, len, &message) != StunParseResult::kOk) {
            ++m_stats.dropped;
            port->CloseConnection(remote);
            return;
        }
        ++m_stats.stunReceived;
        m_agent->OnStunPacket(port->id(), ToStun(remote), data, len);
        return;
    }
    if (!IsSegmentMarker(first)) {
        ++m_stats.dropped;
        port->CloseConnection(remote);
        return;
    }
    // The same rule as in OnDatagram. A segment that fails it is dropped, but the connection stays
    // open.
    if (m_writable && port->id() == m_selectedSocket && remote == m_selectedRemote) {
        OnPathSegment(data, len);
        return;
    }
    ++m_stats.dropped;  // a segment on a connection that is not the path
}

void P2PTransportChannel::OnTcpWritable(TcpPort* port, const SocketAddress& remote) {
    if (m_stream && port->id() == m_selectedSocket && remote == m_selectedRemote) m_stream->OnWritable();
}

void P2PTransportChannel::OnTcpClosed(TcpPort* port, const SocketAddress& remote) {
    // m_writable is part of the test because the selected fields mean nothing before a pair is
    // chosen.
    const bool selected = m_writable && port->id() == m_selectedSocket && remote == m_selectedRemote;
    if (selected) {
        // After a stream that ended, the peer letting go of the path is no failure.
        if (m_stream && m_stream->IsTerminated()) return;
        // Set before the agent is told: it may raise its failure inside OnPathClosed, and
        // OnAgentFailed reads this flag to choose the error.
        m_pathClosed = true;
    }
    const LivenessGuard alive(m_liveness);
    m_agent->OnPathClosed(port->id(), ToStun(remote));
    // The guard comes before m_stream, which is a member and may not be read if the call above
    // ended the channel.
    if (selected && alive && m_stream) m_stream->Abort(WSAECONNRESET);
}

// *** What the machines raise ***

void P2PTransportChannel::OnBindingDone(StunBindingClient* client) {
    Port* port = FindPort(client->SocketId());
    // A port that SettlePorts already marked as gathered adds no late candidate.
    if (!port || port->gathered) return;
    port->gathered = true;
    if (client->GetResult() == StunBindingClient::Result::kSucceeded)
        m_agent->AddServerReflexiveCandidate(port->id, client->MappedAddress());
    CheckGatheringComplete();
}

// Raises the end of gathering once. TCP listeners do not count, as they have no STUN query; with
// no UDP port the loop finds nothing to wait for.
void P2PTransportChannel::CheckGatheringComplete() {
    if (m_gatheringComplete || !m_connected) return;
    for (const auto& port : m_ports)
        if (!port->gathered) return;
    m_gatheringComplete = true;
    m_pendingGathered = true;
    PostSignals();
}

void P2PTransportChannel::OnCandidateReady(const Candidate& candidate) {
    // Candidates raised before the posted message runs go out in one batch, such as the host
    // candidates of a single Connect.
    m_pendingCandidates.push_back(candidate);
    PostSignals();
}

void P2PTransportChannel::OnSelected(int socketId, const StunAddress& remote) {
    // The order matters: with m_writable tested first, a later selection returns before
    // ToSocketAddress could overwrite m_selectedRemote.
    if (m_writable || !ToSocketAddress(remote, &m_selectedRemote)) return;
    m_writable = true;
    m_selectedSocket = socketId;
    // The other connections will carry nothing more (the pair stays for the
    // session), and no new one is taken.
    for (const auto& port : m_tcpPorts)
        port->KeepOnly(port->id() == socketId ? m_selectedRemote : SocketAddress());
    // Selection counts as traffic, so the first note to the agent comes a second later at the
    // earliest.
    m_lastSentNoted = m_clock->Milliseconds();
    m_pendingWritable = true;
    PostSignals();
    // After the signal, which the stream waits for.
    PostSettlePorts();
}

void P2PTransportChannel::PostSettlePorts() {
    if (m_settlePosted) return;
    m_settlePosted = true;
    m_thread->Post(this, MSG_SETTLE_PORTS);
}

void P2PTransportChannel::SettlePorts() {
    // Cleared first, so that a later request can post again.
    m_settlePosted = false;
    for (const auto& port : m_ports) {
        // A server-reflexive candidate found now would come too late: the
        // peer takes no candidates once it has selected.
        if (!port->gathered) {
            // The query is cancelled while its socket still exists; the socket may be closed just
            // below.
            if (port->binding) port->binding->Cancel();
            port->gathered = true;
        }
        if (!port->socket || port->connected) continue;
        // Only the socket goes. The Port stays in the vector, so the ids of the others remain
        // valid. When the path is TCP no UDP id matches, and all UDP sockets are closed.
        if (port->id != m_selectedSocket)
            port->socket.reset();
        else
            port->connected = port->socket->Connect(m_selectedRemote) == 0;  // else unfiltered, still working
    }
    // Cancelled queries may have been the last ones awaited.
    CheckGatheringComplete();
}

void P2PTransportChannel::OnAgentFailed() {
    m_pendingFailed = true;
    // The peer closing the selected TCP connection is reported as a reset, any other failure of
    // the agent as a timeout.
    m_pendingFailError = m_pathClosed ? WSAECONNRESET : WSAETIMEDOUT;
    PostSignals();
}

void P2PTransportChannel::OnStreamTerminated(int error) {
    // Only noted here, since the stream is still inside its own call; the signal goes out from the
    // queue.
    m_pendingTerminated = true;
    m_pendingTerminatedError = error;
    PostSignals();
}

// *** Signals ***

void P2PTransportChannel::PostSignals() {
    // One queued message delivers all that is pending when it runs, so further requests need no
    // post of their own.
    if (m_signalPosted) return;
    m_signalPosted = true;
    m_thread->Post(this, MSG_SIGNALS);
}

void P2PTransportChannel::OnMessage(Message* msg) {
    if (msg->message_id == MSG_EARLY_SEGMENT) {
        std::vector<uint8_t> segment;
        // Moved to a local, so the bytes stay valid even if a handler called by the stream
        // destroys the channel. Nothing touches a member after that call.
        segment.swap(m_earlySegment);
        if (m_stream && !segment.empty()) m_stream->OnPacket(segment.data(), segment.size());
        return;
    }
    if (msg->message_id == MSG_SETTLE_PORTS) SettlePorts();
    if (msg->message_id == MSG_SIGNALS) DeliverSignals();
}

// Tells what is pending in a fixed order: candidates, gathering, writable, failure, stream end.
// Each handler may destroy the channel, so the guard is checked before the next member is read,
// and each flag is cleared before its signal.
void P2PTransportChannel::DeliverSignals() {
    // Cleared before any handler runs, so that something raised from within one posts a new
    // message.
    m_signalPosted = false;
    const LivenessGuard alive(m_liveness);
    std::vector<Candidate> candidates;
    // The swap leaves an empty list for candidates that are added while the handlers run.
    candidates.swap(m_pendingCandidates);
    if (!candidates.empty()) {
        // Owns the XML for the length of the signal; `batch` only points into it, so a receiver
        // must copy what it wants to keep.
        std::vector<std::unique_ptr<XmlElement>> elements;
        std::vector<const XmlElement*> batch;
        for (const Candidate& candidate : candidates) {
            elements.push_back(candidate.ToXml());
            batch.push_back(elements.back().get());
        }
        SignalCandidatesReady(this, batch);
        if (!alive) return;
    }
    if (m_pendingGathered) {
        m_pendingGathered = false;
        SignalGatheringComplete(this);
        if (!alive) return;
    }
    if (m_pendingWritable) {
        m_pendingWritable = false;
        SignalWritable(this);
        if (!alive) return;
    }
    if (m_pendingFailed) {
        m_pendingFailed = false;
        SignalFailed(this, m_pendingFailError);
        if (!alive) return;
    }
    // The last signal needs no check after it, because nothing of the channel is used any more.
    if (m_pendingTerminated) {
        m_pendingTerminated = false;
        SignalStreamTerminated(this, m_pendingTerminatedError);
    }
}

}  // namespace p2p
