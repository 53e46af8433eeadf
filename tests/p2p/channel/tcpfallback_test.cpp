// The TCP candidates on real loopback sockets: the path when UDP is
// blocked, and what an accepted connection must show before it counts.
#include "tests/p2p/channel/channelfixture.h"
#include "tests/p2p/channel/streamtransfer.h"

#include "p2p/transport/framereader.h"
#include "p2p/transport/portablehmacsha1.h"
#include "p2p/transport/stunmessage.h"

#include <vector>

namespace {

using p2p::Candidate;
using p2p::P2PTransportChannel;
using Bytes = std::vector<uint8_t>;

// A stranger's TCP connection to a listener.
class CTcpClient {
public:
    CTcpClient(p2p::SocketServer* server, const p2p::SocketAddress& to)
        : socket(server->CreateAsyncSocket(SOCK_STREAM)), events(socket.get()) {
        socket->Connect(to);
    }
    bool connected() const { return socket->GetState() == p2p::CS_CONNECTED; }
    void Send(const Bytes& bytes) { ASSERT_EQ(static_cast<int>(bytes.size()), socket->Send(bytes.data(), bytes.size())); }

    std::unique_ptr<p2p::AsyncSocket> socket;
    CSocketEvents events;
};

Bytes Framed(const Bytes& content) {
    Bytes out;
    p2p::FrameReader::AppendFrame(content.data(), content.size(), &out);
    return out;
}

// A Binding request that looks like a check but was keyed with a guess.
Bytes ForgedCheck(const std::string& localUfrag) {
    p2p::StunTransactionId id{};
    id[0] = 7;
    p2p::StunMessage request(p2p::kStunBindingRequest, id);
    request.AddString(p2p::kStunUsername, localUfrag + ":abcd");
    request.AddUInt32(p2p::kStunPriority, 12345);
    request.AddUInt64(p2p::kStunIceControlling, 1);
    Bytes bytes;
    p2p::PortableHmacSha1 hmac;
    EXPECT_TRUE(request.Encode(&bytes, hmac, "not-the-password-at-all-xx", true));
    return bytes;
}

bool OnTcp(const P2PTransportChannel& channel) {
    int socket = -1;
    return channel.agent().GetSelectedPair(&socket, nullptr) && socket >= P2PTransportChannel::kTcpSocketIdBase;
}

size_t Connections(const P2PTransportChannel& channel) {
    size_t n = 0;
    for (const p2p::TcpPort* port : channel.TcpPorts()) n += port->Connections();
    return n;
}

TEST_F(ChannelTest, WithUdpBlockedConnectsOverTcpAndMovesBytesBothWays) {
    p2p::BasicPortAllocator allocator(&networks_, StunServer());
    allocator.set_udp_blocked(true);
    ASSERT_NO_FATAL_FAILURE(ConnectPair(&allocator));
    EXPECT_TRUE(a_->Ports().empty());
    ASSERT_FALSE(a_->TcpPorts().empty());
    for (const Candidate& c : aEvents_->candidates) {
        EXPECT_EQ(Candidate::Protocol::kTcp, c.protocol);
        EXPECT_EQ(Candidate::Type::kHost, c.type);
        EXPECT_EQ(Candidate::kTcpHostPreference, c.priority >> 24);
    }
    EXPECT_TRUE(OnTcp(*a_));
    EXPECT_TRUE(OnTcp(*b_));
    // Only the selected connection stays.
    ASSERT_TRUE(PumpUntil([&] { return Connections(*a_) == 1 && Connections(*b_) == 1; }));

    p2p::StreamInterface* sa = a_->CreateStream(11, 12);
    p2p::StreamInterface* sb = b_->CreateStream(12, 11);
    ASSERT_TRUE(sa && sb);
    EXPECT_GT(a_->stream()->SegmentSize(), 8000u);
    const uint64_t kBytes = 3 * 1024 * 1024 + 5;
    CStreamTransfer ta(sa, kBytes, kBytes / 3, 1, 2), tb(sb, kBytes / 3, kBytes, 2, 1);
    ASSERT_TRUE(PumpUntil([&] { return aEvents_->terminated && bEvents_->terminated; }, 60000));
    EXPECT_TRUE(ta.Finished()) << ta;
    EXPECT_TRUE(tb.Finished()) << tb;
    EXPECT_EQ(0, aEvents_->terminatedError);
    EXPECT_EQ(0, bEvents_->terminatedError);
    EXPECT_EQ(0, aEvents_->failed + bEvents_->failed);
    // The controlling side's end going away after the stream ended is no failure.
    aEvents_.reset();
    a_.reset();
    PumpUntil([&] { return Connections(*b_) == 0; });
    EXPECT_EQ(0, bEvents_->failed);
}

TEST_F(ChannelTest, UdpIsPreferredToTcpWhenBothWork) {
    p2p::BasicPortAllocator allocator(&networks_, StunServer());
    ASSERT_NO_FATAL_FAILURE(ConnectPair(&allocator));
    int tcpCandidates = 0;
    for (const Candidate& c : aEvents_->candidates) tcpCandidates += c.protocol == Candidate::Protocol::kTcp;
    EXPECT_EQ(static_cast<int>(a_->TcpPorts().size()), tcpCandidates);
    EXPECT_GT(tcpCandidates, 0);
    EXPECT_FALSE(OnTcp(*a_));
    EXPECT_FALSE(OnTcp(*b_));
    // The TCP connections the checks opened close once UDP is selected.
    EXPECT_TRUE(PumpUntil([&] { return Connections(*a_) == 0 && Connections(*b_) == 0; }));
}

TEST_F(ChannelTest, AClosedTcpPathFailsTheChannel) {
    p2p::BasicPortAllocator allocator(&networks_, StunServer());
    allocator.set_udp_blocked(true);
    ASSERT_NO_FATAL_FAILURE(ConnectPair(&allocator));
    ASSERT_TRUE(OnTcp(*b_));
    // The peer's process goes before any stream: only the connection tells.
    aEvents_.reset();
    a_.reset();
    ASSERT_TRUE(PumpUntil([&] { return bEvents_->failed == 1; }));
    EXPECT_EQ(WSAECONNRESET, bEvents_->failError);
    EXPECT_EQ(p2p::IceAgent::State::kFailed, b_->agent().GetState());
}

TEST_F(ChannelTest, AClosedTcpPathEndsAnOpenStreamWithAnError) {
    p2p::BasicPortAllocator allocator(&networks_, StunServer());
    allocator.set_udp_blocked(true);
    ASSERT_NO_FATAL_FAILURE(ConnectPair(&allocator));
    p2p::StreamInterface* sa = a_->CreateStream(13, 14);
    p2p::StreamInterface* sb = b_->CreateStream(14, 13);
    ASSERT_TRUE(sa && sb);
    ASSERT_TRUE(PumpUntil([&] { return sa->GetState() == p2p::SS_OPEN && sb->GetState() == p2p::SS_OPEN; }));
    aEvents_.reset();
    a_.reset();
    ASSERT_TRUE(PumpUntil([&] { return bEvents_->terminated == 1; }));
    EXPECT_NE(0, bEvents_->terminatedError);
}

TEST_F(ChannelTest, AnAcceptedConnectionThatProvesNothingIsClosedAfterTheProofTime) {
    p2p::BasicPortAllocator allocator(&networks_, StunServer());
    allocator.set_udp_blocked(true);
    allocator.set_tcp_proof_timeout(300);
    b_ = MakeChannel(&allocator, false);
    ASSERT_TRUE(b_);
    bEvents_ = std::make_unique<CChannelEvents>(b_.get());
    b_->Connect();
    ASSERT_FALSE(b_->TcpPorts().empty());
    const p2p::TcpPort* port = b_->TcpPorts()[0];

    // Six silent strangers: four wait, the rest are turned away.
    std::vector<std::unique_ptr<CTcpClient>> clients;
    for (int i = 0; i < 6; ++i) clients.push_back(std::make_unique<CTcpClient>(&server_, port->address()));
    ASSERT_TRUE(PumpUntil([&] { return port->Unproven() + port->Refused() == 6; }));
    EXPECT_EQ(p2p::TcpPort::kMaxUnproven, port->Unproven());
    EXPECT_EQ(2u, port->Refused());
    // Then the proof time runs out for the four.
    ASSERT_TRUE(PumpUntil([&] {
        int closed = 0;
        for (const auto& client : clients) closed += client->events.closes;
        return closed == 6 && port->Connections() == 0;
    }));
    EXPECT_EQ(0, bEvents_->failed);
    // A listener that was full takes connections again.
    CTcpClient late(&server_, port->address());
    EXPECT_TRUE(PumpUntil([&] { return port->Unproven() == 1; }));
}

TEST_F(ChannelTest, AnAcceptedConnectionWhoseFirstFrameIsNoAuthenticCheckIsClosed) {
    p2p::BasicPortAllocator allocator(&networks_, StunServer());
    allocator.set_udp_blocked(true);
    b_ = MakeChannel(&allocator, false);
    ASSERT_TRUE(b_);
    bEvents_ = std::make_unique<CChannelEvents>(b_.get());
    b_->Connect();
    const p2p::TcpPort* port = b_->TcpPorts()[0];
    const Bytes segment{0x81, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 7, 1, 2, 3, 4};
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"zero-length frame", Bytes{0x00, 0x00}},
        {"garbage", Framed({0xFF, 0x01, 0x02})},
        {"a segment first", Framed(segment)},
        {"a STUN-looking message that does not parse", Framed({0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42})},
        {"a check keyed with a guessed password", Framed(ForgedCheck(b_->agent().LocalUfrag()))},
    };
    for (const auto& c : cases) {
        CTcpClient client(&server_, port->address());
        ASSERT_TRUE(PumpUntil([&] { return client.connected() && port->Unproven() == 1; })) << c.name;
        client.Send(c.bytes);
        EXPECT_TRUE(PumpUntil([&] { return client.events.closes == 1 && port->Connections() == 0; })) << c.name;
    }
    EXPECT_EQ(0u, b_->agent().GetStats().responsesSent);
    EXPECT_TRUE(b_->agent().RemoteCandidates().empty());
}

}  // namespace
