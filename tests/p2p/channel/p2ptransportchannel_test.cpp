// The channel on real loopback sockets, with coturn as the STUN server.
#include "tests/p2p/channel/channelfixture.h"
#include "tests/p2p/channel/datagramflooder.h"
#include "tests/p2p/channel/streamtransfer.h"

#include "p2p/transport/segment.h"

#include <psapi.h>


namespace {

using p2p::Candidate;
using p2p::StunBindingClient;

size_t CommittedBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) ? counters.PagefileUsage : 0;
}

// `count` datagrams of 100 bytes that are none of ours, from a socket of
// the test's own, each in the receiver's queue when this returns (loopback).
void SendGarbage(const p2p::SocketAddress& target, size_t count) {
    const SOCKET stranger = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(INVALID_SOCKET, stranger);
    sockaddr_in to = {};
    target.ToSockAddr(&to);
    const char garbage[100] = {'\xFF'};
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(int(sizeof(garbage)), sendto(stranger, garbage, sizeof(garbage), 0,
                                               reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
    closesocket(stranger);
}

TEST_F(ChannelTest, GathersHostCandidatesAtOnceAndAsksTheStunServer) {
    p2p::BasicPortAllocator allocator(&networks_, StunServer());
    // Short, so that a network from which the server cannot be reached
    // gives up soon.
    p2p::StunTransaction::Schedule quick;
    quick.rtoMs = 100;
    quick.maxSends = 4;
    quick.finalWait = 4;
    allocator.set_stun_schedule(quick);
    a_ = MakeChannel(&allocator, true);
    ASSERT_TRUE(a_);
    aEvents_ = std::make_unique<CChannelEvents>(a_.get());
    a_->Connect();
    // Nothing is raised from inside the session's call.
    EXPECT_EQ(0, aEvents_->candidateMessages);
    ASSERT_TRUE(PumpUntil([&] { return aEvents_->gathered == 1; }));

    const auto ports = a_->Ports();
    ASSERT_FALSE(ports.empty());
    bool sawLoopback = false;
    for (const auto& port : ports) {
        // coturn reports the source it saw: on one machine, the host address.
        if (!port.host.IsLoopbackIP()) continue;
        sawLoopback = true;
        EXPECT_EQ(StunBindingClient::Result::kSucceeded, port.stun) << port.network;
        EXPECT_EQ(port.host, port.mapped) << port.network;
    }
    EXPECT_TRUE(sawLoopback);
    // One host candidate per socket; a server-reflexive one equal to its
    // host is not sent. The TCP listeners' candidates follow.
    ASSERT_EQ(ports.size() + a_->TcpPorts().size(), aEvents_->candidates.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        const Candidate& c = aEvents_->candidates[i];
        EXPECT_EQ(Candidate::Protocol::kUdp, c.protocol);
        EXPECT_EQ(Candidate::Type::kHost, c.type);
        EXPECT_EQ(ports[i].host.port(), c.address.port);
        EXPECT_EQ(ports[i].host.ip(), c.address.Ipv4Value());
        EXPECT_EQ(a_->agent().LocalUfrag(), c.ufrag);
    }
    for (size_t i = ports.size(); i < aEvents_->candidates.size(); ++i) {
        const Candidate& c = aEvents_->candidates[i];
        EXPECT_EQ(Candidate::Protocol::kTcp, c.protocol);
        EXPECT_EQ(a_->TcpPorts()[i - ports.size()]->address().port(), c.address.port);
    }
    EXPECT_EQ(0, aEvents_->failed);
}

TEST_F(ChannelTest, ConnectsOverUdpAndMovesBytesBothWays) {
    p2p::BasicPortAllocator allocator(&networks_, StunServer());
    ASSERT_NO_FATAL_FAILURE(ConnectPair(&allocator));
    EXPECT_EQ(1, aEvents_->writable);
    EXPECT_EQ(1, bEvents_->writable);
    // The path is the one both agents selected.
    int socketA = -1, socketB = -1;
    p2p::StunAddress remoteA, remoteB;
    ASSERT_TRUE(a_->agent().GetSelectedPair(&socketA, &remoteA));
    ASSERT_TRUE(b_->agent().GetSelectedPair(&socketB, &remoteB));
    EXPECT_EQ(a_->Ports()[socketA].host.port(), remoteB.port);
    EXPECT_EQ(b_->Ports()[socketB].host.port(), remoteA.port);

    p2p::StreamInterface* sa = a_->CreateStream(1001, 2002);
    p2p::StreamInterface* sb = b_->CreateStream(2002, 1001);
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(nullptr, a_->CreateStream(1001, 2002));  // one stream per channel
    // Loopback reports a large MTU: segments far beyond 1200 bytes.
    EXPECT_GT(a_->stream()->SegmentSize(), 8000u);
    EXPECT_EQ(1u, a_->GetStats().mtuProbes);

    const uint64_t kBytes = 3 * 1024 * 1024 + 17;
    CStreamTransfer ta(sa, kBytes, kBytes / 2, 1, 2), tb(sb, kBytes / 2, kBytes, 2, 1);
    ASSERT_TRUE(PumpUntil([&] { return aEvents_->terminated && bEvents_->terminated; }, 60000));
    EXPECT_TRUE(ta.Finished()) << ta;
    EXPECT_TRUE(tb.Finished()) << tb;
    EXPECT_FALSE(ta.corrupt || tb.corrupt);
    EXPECT_EQ(0, aEvents_->terminatedError);
    EXPECT_EQ(0, bEvents_->terminatedError);
    EXPECT_EQ(0, aEvents_->failed + bEvents_->failed);
}

// A cap no larger than the size an unknown MTU gets leaves the path MTU
// probe nothing to raise: the stream starts at the cap without one. Above
// that the probe decides, within the cap. Each case starts with nothing
// measured.
TEST_F(ChannelTest, TheMtuProbeRunsOnlyWhenItCouldRaiseTheSegmentSize) {
    struct Case {
        size_t cap;
        size_t segmentSize;  // 0: more than 1200, from the probe
        uint64_t probes;
    };
    const Case cases[] = {
        {300, 300, 0},
        {p2p::ReliableStream::kDefaultSegmentSize, p2p::ReliableStream::kDefaultSegmentSize, 0},
        {9000, 9000, 1},  // loopback's MTU is larger still
        {0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        networks_.path_mtus().Forget();
        aEvents_.reset();
        bEvents_.reset();
        a_.reset();
        b_.reset();
        p2p::BasicPortAllocator allocator(&networks_, StunServer());
        allocator.set_max_segment_size(c.cap);
        ASSERT_NO_FATAL_FAILURE(ConnectPair(&allocator));
        p2p::StreamInterface* sa = a_->CreateStream(11, 22);
        p2p::StreamInterface* sb = b_->CreateStream(22, 11);
        ASSERT_TRUE(sa && sb);
        if (c.segmentSize)
            EXPECT_EQ(c.segmentSize, a_->stream()->SegmentSize());
        else
            EXPECT_GT(a_->stream()->SegmentSize(), 8000u);
        EXPECT_EQ(c.probes, a_->GetStats().mtuProbes);
        CStreamTransfer ta(sa, 200000, 200000, 5, 6), tb(sb, 200000, 200000, 6, 5);
        ASSERT_TRUE(PumpUntil([&] { return aEvents_->terminated && bEvents_->terminated; }));
        EXPECT_TRUE(ta.Finished() && tb.Finished()) << ta << tb;
        EXPECT_FALSE(ta.corrupt || tb.corrupt);
    }
}

// The path MTU found for a peer's address serves the next tunnels to it:
// they start with the same segment size without probing again.
TEST_F(ChannelTest, ALaterTunnelToTheSamePeerTakesTheMeasuredSizeWithoutAProbe) {
    uint64_t probes[2] = {};
    size_t sizes[2] = {};
    for (int tunnel = 0; tunnel < 2; ++tunnel) {
        SCOPED_TRACE(tunnel);
        aEvents_.reset();
        bEvents_.reset();
        a_.reset();
        b_.reset();
        p2p::BasicPortAllocator allocator(&networks_, StunServer());
        ASSERT_NO_FATAL_FAILURE(ConnectPair(&allocator));
        ASSERT_TRUE(a_->CreateStream(31, 32));
        probes[tunnel] = a_->GetStats().mtuProbes;
        sizes[tunnel] = a_->stream()->SegmentSize();
    }
    EXPECT_EQ(1u, probes[0]);
    EXPECT_EQ(0u, probes[1]);
    EXPECT_GT(sizes[0], 8000u);
    EXPECT_EQ(sizes[0], sizes[1]);
}

TEST_F(ChannelTest, ConnectsOverHostCandidatesWhenTheStunServerIsDown) {
    p2p::BasicPortAllocator allocator(&networks_, p2p::SocketAddress("127.0.0.1", kStunPort + 97));
    p2p::StunTransaction::Schedule quick;
    quick.rtoMs = 50;
    quick.maxSends = 3;
    quick.finalWait = 2;
    allocator.set_stun_schedule(quick);
    ASSERT_NO_FATAL_FAILURE(ConnectPair(&allocator));
    ASSERT_TRUE(PumpUntil([&] { return aEvents_->gathered && bEvents_->gathered; }));
    for (const auto& port : a_->Ports()) {
        EXPECT_NE(StunBindingClient::Result::kSucceeded, port.stun);
        EXPECT_NE(StunBindingClient::Result::kPending, port.stun);
    }
    for (const Candidate& c : aEvents_->candidates) EXPECT_EQ(Candidate::Type::kHost, c.type);

    CStreamTransfer ta(a_->CreateStream(5, 6), 100000, 100000, 3, 4), tb(b_->CreateStream(6, 5), 100000, 100000, 4, 3);
    ASSERT_TRUE(PumpUntil([&] { return aEvents_->terminated && bEvents_->terminated; }));
    EXPECT_TRUE(ta.Finished()) << ta;
    EXPECT_TRUE(tb.Finished()) << tb;
}

TEST_F(ChannelTest, WithoutAStunServerGatheringEndsWithTheHostCandidates) {
    p2p::BasicPortAllocator allocator(&networks_, p2p::SocketAddress());
    ASSERT_NO_FATAL_FAILURE(GatherAlone(&allocator));
    EXPECT_EQ(a_->Ports().size() + a_->TcpPorts().size(), aEvents_->candidates.size());
}

// Random datagrams of every kind at the controlled side's socket on the
// selected path while a transfer runs each way: segments with the right
// conversation ids but from another address, STUN-looking messages,
// garbage. Once the path is selected its socket takes datagrams from the
// peer only, so none of them reaches the channel and the transfer goes on
// as if they were not there.
TEST_F(ChannelTest, AStrangersDatagramsNeverReachTheChannelOnceThePathIsSelected) {
    // A STUN server that never answers, on the usual 39.5 s schedule: the
    // selection ends the wait for it, and the filter is there at once.
    p2p::BasicPortAllocator allocator(&networks_, p2p::SocketAddress("127.0.0.1", kStunPort + 97));
    ASSERT_NO_FATAL_FAILURE(ConnectPair(&allocator));
    ASSERT_TRUE(PumpUntil([&] { return aEvents_->gathered && bEvents_->gathered; }, 5000));
    int socketB = -1;
    p2p::StunAddress remote;
    ASSERT_TRUE(b_->agent().GetSelectedPair(&socketB, &remote));
    const p2p::SocketAddress target = b_->Ports()[socketB].host;
    const size_t remoteCandidates = b_->agent().RemoteCandidates().size();
    const p2p::P2PTransportChannel::Stats before = b_->GetStats();
    // The other UDP sockets are closed: what they are sent goes nowhere.
    for (size_t i = 0; i < b_->Ports().size(); ++i)
        if (int(i) != socketB) SendGarbage(b_->Ports()[i].host, 100);

    // Segments naming the stream's ids, from the wrong address.
    const uint8_t ids[8] = {0, 0, 0, 8, 0, 0, 0, 7};
    CDatagramFlooder flooder(target, ids, 5000);
    ASSERT_TRUE(flooder.Start());
    // The flood is under way before the streams open, and goes on.
    ASSERT_TRUE(PumpUntil([&] { return flooder.Sent() >= 1000; }));

    const uint64_t kBytes = 2 * 1024 * 1024;
    CStreamTransfer ta(a_->CreateStream(7, 8), kBytes, kBytes, 5, 6), tb(b_->CreateStream(8, 7), kBytes, kBytes, 6, 5);
    const size_t memoryBefore = CommittedBytes();
    const uint64_t floodedBefore = flooder.Sent();
    ASSERT_TRUE(PumpUntil([&] { return aEvents_->terminated && bEvents_->terminated; }, 60000));
    flooder.Stop();
    EXPECT_TRUE(ta.Finished()) << ta;
    EXPECT_TRUE(tb.Finished()) << tb;
    EXPECT_GT(flooder.Sent(), floodedBefore);
    // Not one of them was read: no drop, no STUN, no candidate.
    EXPECT_EQ(before.dropped, b_->GetStats().dropped);
    EXPECT_EQ(before.stunReceived, b_->GetStats().stunReceived);
    EXPECT_EQ(remoteCandidates, b_->agent().RemoteCandidates().size());
    EXPECT_LT(CommittedBytes(), memoryBefore + 16 * 1024 * 1024);
}

// What waits in a socket when its read notice comes is all read on that
// notice (up to the channel's bound), so the peer's datagrams that queue
// behind a stranger's are not left for later notices.
TEST_F(ChannelTest, EveryDatagramWaitingIsReadOnOneNotice) {
    // No STUN server: nothing but the test's datagrams comes in.
    p2p::BasicPortAllocator allocator(&networks_, p2p::SocketAddress());
    ASSERT_NO_FATAL_FAILURE(GatherAlone(&allocator));
    PumpQueued();
    const uint64_t before = a_->GetStats().datagramsReceived;

    const size_t backlog = p2p::P2PTransportChannel::kMaxReadsPerNotice;
    ASSERT_NO_FATAL_FAILURE(SendGarbage(a_->Ports()[0].host, backlog));

    // The first read notice, and nothing else of the queue.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    bool dispatched = false;
    while (!dispatched && GetTickCount64() < deadline) {
        MSG msg;
        if (!PeekMessageW(&msg, server_.hwnd(), WM_SOCKETEVENT, WM_SOCKETEVENT, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
            continue;
        }
        dispatched = (WSAGETSELECTEVENT(msg.lParam) & FD_READ) != 0;
        DispatchMessageW(&msg);
    }
    ASSERT_TRUE(dispatched);
    EXPECT_EQ(before + backlog, a_->GetStats().datagramsReceived);
    EXPECT_EQ(backlog, a_->GetStats().dropped);
}

TEST_F(ChannelTest, AnIdleStreamRarelyWakesTheThread) {
    p2p::BasicPortAllocator allocator(&networks_, StunServer());
    ASSERT_NO_FATAL_FAILURE(ConnectPair(&allocator));
    p2p::StreamInterface* sa = a_->CreateStream(9, 10);
    p2p::StreamInterface* sb = b_->CreateStream(10, 9);
    ASSERT_TRUE(sa && sb);
    ASSERT_TRUE(PumpUntil([&] { return sa->GetState() == p2p::SS_OPEN && sb->GetState() == p2p::SS_OPEN; }));
    // Let the handshake's last acknowledgements go by.
    PumpUntil([] { return false; }, 200);
    const uint64_t wakeups = a_->TimerWakeups() + b_->TimerWakeups();
    PumpUntil([] { return false; }, 1000);
    EXPECT_LE(a_->TimerWakeups() + b_->TimerWakeups() - wakeups, 6u);
    EXPECT_EQ(p2p::SS_OPEN, sa->GetState());
}

TEST(BasicPortAllocatorTest, MakesNoChannelWithoutACurrentThread) {
    p2p::NetworkManager networks;
    p2p::BasicPortAllocator allocator(&networks, p2p::SocketAddress("127.0.0.1", 19302));
    p2p::ThreadManager::SetCurrent(nullptr);
    EXPECT_EQ(nullptr, allocator.CreateChannel("sid", true));
    EXPECT_EQ(p2p::SocketAddress("127.0.0.1", 19302), allocator.stun_address());
}

}  // namespace
