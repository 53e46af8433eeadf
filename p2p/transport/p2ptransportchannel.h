// P2PTransportChannel: the transport of one session on real sockets
// (docs/protocol.md, "One socket, three kinds of datagram").
//
// Connect opens one UDP socket per network of the network manager, bound
// to the network's address with a port of the system's choice. Each
// socket's host candidate goes out at once; a Binding request to the STUN
// server then learns the socket's server-reflexive address, which follows
// in a later candidates message. Gathering ends for every socket, answer
// or not, on the STUN schedule.
//
// Connect also opens one TCP listener per network (a host candidate of
// protocol tcp, below every UDP path in priority). The controlling side
// connects to the peer's TCP candidates; each datagram on a connection is
// an RFC 4571 frame, sorted like a UDP datagram, and a frame that is none of
// ours closes the connection, as does an accepted one whose first frame is
// not an authentic check. The selected pair may be a TCP connection: the
// stream's segments then go in frames, and a close of that connection
// fails the path. A test setting blocks UDP: no UDP socket is opened.
//
// Every datagram is read into one 64 KiB buffer and sorted by its first
// byte: STUN goes to the socket's binding client and then to the ICE
// agent; a stream segment goes to the stream only from the selected pair's
// remote address and on its socket; anything else is dropped unanswered.
// Nothing a stranger sends allocates memory. A read notice takes every
// datagram waiting, up to kMaxReadsPerNotice, so the peer's datagrams
// never wait behind a stranger's for later notices.
//
// Once a pair is selected nothing but the path is needed: the path's UDP
// socket is connected to the peer's address, so that the system discards
// what anybody else sends before it costs a read or a place in the
// socket's queue, and every other UDP socket is closed. A STUN transaction
// with the server still running then ends without a result (its answer
// could only bring a candidate the peer no longer takes), and gathering
// is complete. A connected socket sends to its peer only.
//
// The agent, the binding clients and the stream are state machines; their
// timers are delayed messages on the thread (ThreadTimer), their clock the
// system's. What they raise is queued and told from a posted message, so
// no signal ever comes from inside a call the session made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "p2p/base/clock.h"
#include "p2p/base/liveness.h"
#include "p2p/base/messagehandler.h"
#include "p2p/base/sigslot.h"
#include "p2p/base/socketaddress.h"
#include "p2p/transport/candidate.h"
#include "p2p/transport/hmacsha1win.h"
#include "p2p/transport/iceagent.h"
#include "p2p/transport/iceservices.h"
#include "p2p/transport/networkmanager.h"
#include "p2p/transport/reliablestream.h"
#include "p2p/transport/stunbindingclient.h"
#include "p2p/transport/tcpport.h"
#include "p2p/transport/threadtimer.h"
#include "p2p/transport/transportchannel.h"

namespace p2p {

class AsyncSocket;
class Thread;

class P2PTransportChannel : public TransportChannel,
                            public MessageHandler,
                            public IcePacketSender,
                            public StreamPacketSender,
                            public StreamClock,
                            public TcpPort::Listener,
                            public has_slots<> {
public:
    // The largest segment a stream is given, whatever the path MTU says
    // (a loopback path reports 65535).
    static constexpr size_t kMaxSegmentSize = ReliableStream::kMaxSegmentSize;
    // Socket buffers asked for, so that a window of large segments fits.
    static constexpr int kSocketBufferBytes = 2 * 1024 * 1024;
    static constexpr size_t kReceiveBufferSize = 65536;
    // Socket ids from here on name TCP ports; below, UDP sockets.
    static constexpr int kTcpSocketIdBase = 1 << 16;
    // At Wine's 55-75 us a read, a notice holds the thread for 20 ms at
    // most; WinSock posts another while more wait.
    static constexpr size_t kMaxReadsPerNotice = 256;

    struct Settings {
        SocketAddress stunServer;                     // nil: no server-reflexive candidates
        StunTransaction::Schedule stunSchedule;       // RFC 5389 §7.2.1 unless a test shortens it
        size_t maxSegmentSize = kMaxSegmentSize;      // 0: from the path MTU only
        bool udpBlocked = false;                      // tests: no UDP socket, so TCP or nothing
        int64_t tcpProofTimeoutMs = TcpPort::kProofTimeoutMs;
    };

    // What gathering found on one socket.
    struct PortInfo {
        std::string network;
        SocketAddress host;
        StunBindingClient::Result stun = StunBindingClient::Result::kIdle;
        SocketAddress mapped;  // the STUN server's view, when it answered
    };

    struct Stats {
        uint64_t datagramsReceived = 0;
        uint64_t stunReceived = 0;
        uint64_t segmentsReceived = 0;
        uint64_t dropped = 0;  // none of ours, or a segment from elsewhere
        uint64_t datagramsSent = 0;
        uint64_t mtuProbes = 0;  // path MTU estimates made; none when the peer's was kept
    };

    // `thread` is the current library thread, whose socket server makes
    // the sockets; neither it nor `networks` is owned, both outlive the
    // channel. NULL when the system offers no HMAC-SHA1 or random bytes.
    static std::unique_ptr<P2PTransportChannel> Create(Thread* thread, NetworkManager* networks,
                                                       const Settings& settings, const std::string& sessionId,
                                                       bool controlling);
    ~P2PTransportChannel() override;

    // *** TransportChannel methods ***
    void Connect() override;
    void OnRemoteCandidates(const std::vector<const XmlElement*>& candidates) override;
    bool writable() const override { return m_writable; }
    StreamInterface* CreateStream(uint32_t localConversation, uint32_t remoteConversation) override;

    // *** Looking in ***
    const std::string& session_id() const { return m_sessionId; }
    bool gathering_complete() const { return m_gatheringComplete; }
    // The UDP sockets, in socket id order.
    std::vector<PortInfo> Ports() const;
    // The TCP listeners, one per network.
    std::vector<const TcpPort*> TcpPorts() const;
    const IceAgent& agent() const { return *m_agent; }
    // The stream once made, until the channel goes.
    ReliableStream* stream() const { return m_stream.get(); }
    const Stats& GetStats() const { return m_stats; }
    // Wake-ups of the agent's, the binding clients' and the stream's timers.
    uint64_t TimerWakeups() const;
    // Every socket has had its STUN answer or given up; told from the
    // thread's queue like the other signals.
    signal1<P2PTransportChannel*> SignalGatheringComplete;

    // *** MessageHandler methods ***
    void OnMessage(Message* msg) override;
    // *** IcePacketSender methods ***
    SendResult SendTo(int socketId, const StunAddress& to, const uint8_t* data, size_t len) override;
    // *** StreamPacketSender methods ***
    SendResult SendPacket(const uint8_t* data, size_t len) override;
    // *** StreamClock methods ***
    int64_t Milliseconds() override { return m_clock->Milliseconds(); }
    int64_t Microseconds() override { return m_clock->Microseconds(); }
    // *** TcpPort::Listener methods ***
    void OnTcpFrame(TcpPort* port, const SocketAddress& remote, bool proven, const uint8_t* data,
                    size_t len) override;
    void OnTcpWritable(TcpPort* port, const SocketAddress& remote) override;
    void OnTcpClosed(TcpPort* port, const SocketAddress& remote) override;

private:
    struct Port;

    P2PTransportChannel(Thread* thread, NetworkManager* networks, const Settings& settings,
                        const std::string& sessionId);
    bool Init(bool controlling);

    void OpenPort(const Network& network);
    void OpenTcpPort(const Network& network);
    TcpPort* FindTcpPort(int socketId) const;
    bool SelectedIsTcp() const { return m_selectedSocket >= kTcpSocketIdBase; }
    Port* FindPort(AsyncSocket* socket) const;
    Port* FindPort(int socketId) const;
    void OnReadEvent(AsyncSocket* socket);
    void OnWriteEvent(AsyncSocket* socket);
    void OnDatagram(Port* port, const SocketAddress& from, const uint8_t* data, size_t len);
    SendResult SendOnPort(Port* port, const SocketAddress& to, const uint8_t* data, size_t len);
    // After selection: ends the STUN transactions, connects the path's
    // socket and closes the others. From a posted message, since it may
    // close the socket whose read raised it.
    void PostSettlePorts();
    void SettlePorts();
    // A segment that came over the selected path, UDP or TCP.
    void OnPathSegment(const uint8_t* data, size_t len);
    void OnBindingDone(StunBindingClient* client);
    void CheckGatheringComplete();

    void OnCandidateReady(const Candidate& candidate);
    void OnSelected(int socketId, const StunAddress& remote);
    void OnAgentFailed();
    void OnStreamTerminated(int error);
    size_t PathSegmentSize();

    // Signals wait for one posted message.
    void PostSignals();
    void DeliverSignals();

    Thread* m_thread;
    NetworkManager* m_networks;
    Settings m_settings;
    std::string m_sessionId;
    Clock* m_clock;
    WinHmacSha1 m_hmac;
    ThreadTimer m_agentTimer;
    std::unique_ptr<IceAgent> m_agent;
    std::vector<std::unique_ptr<Port>> m_ports;
    std::vector<std::unique_ptr<TcpPort>> m_tcpPorts;  // ids kTcpSocketIdBase + index
    bool m_pathClosed = false;  // the selected TCP connection went
    bool m_settlePosted = false;
    std::vector<uint8_t> m_buffer;
    bool m_connected = false;
    bool m_gatheringComplete = false;

    bool m_writable = false;
    int m_selectedSocket = -1;
    SocketAddress m_selectedRemote;

    std::unique_ptr<ThreadTimer> m_streamTimer;
    std::unique_ptr<ReliableStream> m_stream;
    // The newest segment that came on the selected path before the stream
    // existed (the peer's SYN, usually): handed to the stream at its start
    // instead of waiting for the peer's retransmission.
    std::vector<uint8_t> m_earlySegment;
    int64_t m_lastSentNoted = 0;
    // Ended by the destructor: loops that call out check it.
    LivenessToken m_liveness;

    // Waiting for the posted message.
    bool m_signalPosted = false;
    std::vector<Candidate> m_pendingCandidates;
    bool m_pendingGathered = false;
    bool m_pendingWritable = false;
    bool m_pendingFailed = false;
    int m_pendingFailError = 0;
    bool m_pendingTerminated = false;
    int m_pendingTerminatedError = 0;

    Stats m_stats;
};

}  // namespace p2p
