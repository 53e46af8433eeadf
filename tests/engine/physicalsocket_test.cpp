#include "enginetest.h"
#include "engine/interfacemtu.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace p2p;

namespace {

using PhysicalSocketTest = EngineTest;

const uint16_t kPlateaus[] = {65535, 32000, 17914, 8166, 4352, 2002, 1492, 1006, 508, 296};

}  // namespace

TEST_F(PhysicalSocketTest, UdpDatagramsBetweenPlainAndAsyncSockets) {
    std::unique_ptr<SocketDispatcher> async(MakeBound(SOCK_DGRAM));
    std::unique_ptr<Socket> plain(server_.CreateSocket(SOCK_DGRAM));
    ASSERT_TRUE(async && plain);
    ASSERT_EQ(0, plain->Bind(Loopback()));
    EXPECT_NE(0, async->GetLocalAddress().port());

    CSocketEvents events(async.get());
    std::string received;
    SocketAddress from;
    events.onRead = [&](AsyncSocket* socket) {
        char buffer[64];
        const int got = socket->RecvFrom(buffer, sizeof(buffer), &from);
        if (got > 0) received.assign(buffer, got);
    };
    EXPECT_EQ(5, plain->SendTo("hello", 5, async->GetLocalAddress()));
    ASSERT_TRUE(PumpUntil([&] { return !received.empty(); }));
    EXPECT_EQ("hello", received);
    EXPECT_EQ(plain->GetLocalAddress(), from);
    EXPECT_TRUE(async->GetRequestedEvents() & DE_READ);  // the read asked for more

    // The plain socket blocks until the answer is there.
    EXPECT_EQ(3, async->SendTo("hey", 3, plain->GetLocalAddress()));
    char buffer[16];
    EXPECT_EQ(3, plain->RecvFrom(buffer, sizeof(buffer), nullptr));
    EXPECT_EQ(0, memcmp(buffer, "hey", 3));

    // Nothing waiting: a would-block that asks for the read event.
    EXPECT_EQ(-1, async->RecvFrom(buffer, sizeof(buffer), nullptr));
    EXPECT_EQ(WSAEWOULDBLOCK, async->GetError());
}

TEST_F(PhysicalSocketTest, TcpConnectAcceptTalkAndClose) {
    std::unique_ptr<SocketDispatcher> listener(MakeBound(SOCK_STREAM));
    ASSERT_TRUE(listener);
    ASSERT_EQ(0, listener->Listen(5));
    EXPECT_EQ(CS_CONNECTING, listener->GetState());
    EXPECT_TRUE(listener->GetRemoteAddress().IsNil());
    CSocketEvents listenerEvents(listener.get());
    std::unique_ptr<AsyncSocket> accepted;
    std::unique_ptr<CSocketEvents> acceptedEvents;
    std::string atServer, atClient;
    SocketAddress peer;
    listenerEvents.onRead = [&](AsyncSocket* socket) {  // FD_ACCEPT comes as read
        accepted.reset(socket->Accept(&peer));
        ASSERT_TRUE(accepted);
        acceptedEvents = std::make_unique<CSocketEvents>(accepted.get());
        acceptedEvents->onRead = [&](AsyncSocket* s) {
            char buffer[64];
            const int got = s->Recv(buffer, sizeof(buffer));
            if (got > 0) atServer.append(buffer, got);
        };
    };

    // Without a handle Connect makes a stream socket first.
    auto client = std::make_unique<SocketDispatcher>(&server_);
    CSocketEvents clientEvents(client.get());
    clientEvents.onRead = [&](AsyncSocket* s) {
        char buffer[64];
        const int got = s->Recv(buffer, sizeof(buffer));
        if (got > 0) atClient.append(buffer, got);
    };
    const int connected = client->Connect(listener->GetLocalAddress());
    ASSERT_NE(INVALID_SOCKET, client->GetSocket());
    if (connected != 0) {
        EXPECT_EQ(WSAEWOULDBLOCK, client->GetError());
        EXPECT_EQ(CS_CONNECTING, client->GetState());
        EXPECT_TRUE(client->GetRequestedEvents() & DE_CONNECT);
    }
    ASSERT_TRUE(PumpUntil([&] { return clientEvents.connects == 1 && acceptedEvents; }));
    EXPECT_EQ(CS_CONNECTED, client->GetState());
    EXPECT_FALSE(client->GetRequestedEvents() & DE_CONNECT);
    EXPECT_EQ(client->GetLocalAddress(), peer);
    EXPECT_EQ(client->GetLocalAddress(), accepted->GetRemoteAddress());
    EXPECT_EQ(listener->GetLocalAddress(), client->GetRemoteAddress());
    EXPECT_EQ(CS_CONNECTED, accepted->GetState());
    EXPECT_EQ(0u, static_cast<SocketDispatcher*>(accepted.get())->id());

    // The accepted socket gets its own events through the window.
    ASSERT_TRUE(PumpUntil([&] { return acceptedEvents->writes >= 1; }));
    EXPECT_EQ(4, client->Send("ping", 4));
    ASSERT_TRUE(PumpUntil([&] { return atServer == "ping"; }));
    EXPECT_EQ(4, accepted->Send("pong", 4));
    ASSERT_TRUE(PumpUntil([&] { return atClient == "pong"; }));

    // The peer's close: signalled once with error 0; reading then answers
    // would-block.
    EXPECT_EQ(0, client->Close());
    EXPECT_EQ(CS_CLOSED, client->GetState());
    EXPECT_EQ(INVALID_SOCKET, client->GetSocket());
    ASSERT_TRUE(PumpUntil([&] { return acceptedEvents->closes == 1; }));
    EXPECT_EQ(0, acceptedEvents->closeError);
    char buffer[8];
    EXPECT_EQ(-1, accepted->Recv(buffer, sizeof(buffer)));
    EXPECT_EQ(WSAEWOULDBLOCK, accepted->GetError());
    PumpQueued();
    EXPECT_EQ(1, acceptedEvents->closes);
    EXPECT_EQ(0, clientEvents.closes);  // one's own Close is not signalled
}

TEST_F(PhysicalSocketTest, RefusedConnectIsAClose) {
    // A port that nobody listens on.
    SocketAddress closedPort;
    {
        std::unique_ptr<SocketDispatcher> probe(MakeBound(SOCK_STREAM));
        ASSERT_TRUE(probe);
        closedPort = probe->GetLocalAddress();
    }
    std::unique_ptr<SocketDispatcher> client(static_cast<SocketDispatcher*>(server_.CreateAsyncSocket(SOCK_STREAM)));
    CSocketEvents events(client.get());
    client->Connect(closedPort);
    ASSERT_TRUE(PumpUntil([&] { return events.closes == 1; }));
    EXPECT_EQ(WSAECONNREFUSED, events.closeError);
    EXPECT_EQ(0, events.connects);
    EXPECT_NE(CS_CONNECTED, client->GetState());
    EXPECT_TRUE(client->GetRemoteAddress().IsNil());
}

TEST_F(PhysicalSocketTest, ConnectLooksUpAHostName) {
    std::unique_ptr<SocketDispatcher> listener(MakeBound(SOCK_STREAM));
    ASSERT_TRUE(listener);
    ASSERT_EQ(0, listener->Listen(1));
    std::unique_ptr<AsyncSocket> client(server_.CreateAsyncSocket(SOCK_STREAM));
    CSocketEvents events(client.get());
    client->Connect(SocketAddress("localhost", listener->GetLocalAddress().port()));
    ASSERT_TRUE(PumpUntil([&] { return events.connects == 1; }));
    EXPECT_EQ(0x7F000001u, client->GetRemoteAddress().ip());
}

TEST_F(PhysicalSocketTest, RecvOfLengthZeroAnswersRecvsOwnResult) {
    std::unique_ptr<SocketDispatcher> client, accepted;
    MakeConnectedPair(&client, &accepted);
    ASSERT_TRUE(client && accepted);
    char buffer[4];
    auto waiting = [&] {
        char probe;
        return recv(accepted->GetSocket(), &probe, 1, MSG_PEEK);
    };
    ASSERT_EQ(1, client->Send("x", 1));
    ASSERT_TRUE(PumpUntil([&] { return waiting() == 1; }));
    EXPECT_EQ(0, accepted->Recv(buffer, 0));
    EXPECT_EQ(1, accepted->Recv(buffer, 4));  // the byte is still there
    client->Close();
    ASSERT_TRUE(PumpUntil([&] { return waiting() == 0; }));
    EXPECT_EQ(0, accepted->Recv(buffer, 0));   // length 0: no would-block
    EXPECT_EQ(-1, accepted->Recv(buffer, 4));  // the close: like a would-block
    EXPECT_EQ(WSAEWOULDBLOCK, accepted->GetError());
}

TEST_F(PhysicalSocketTest, RemoteAddressIsEmptyWithoutAPeer) {
    std::unique_ptr<SocketDispatcher> unconnected(MakeBound(SOCK_DGRAM));
    ASSERT_TRUE(unconnected);
    EXPECT_TRUE(unconnected->GetRemoteAddress().IsNil());
    SocketDispatcher noHandle(&server_);
    EXPECT_TRUE(noHandle.GetRemoteAddress().IsNil());
    EXPECT_TRUE(noHandle.GetLocalAddress().IsNil());
}

TEST_F(PhysicalSocketTest, EstimateMtuNeedsAPeer) {
    uint16_t mtu = 1;
    std::unique_ptr<SocketDispatcher> unconnected(MakeBound(SOCK_DGRAM));
    ASSERT_TRUE(unconnected);
    EXPECT_EQ(-1, unconnected->EstimateMTU(&mtu));
    EXPECT_EQ(WSAENOTCONN, unconnected->GetError());

    SocketDispatcher noHandle(&server_);
    EXPECT_EQ(-1, noHandle.EstimateMTU(&mtu));
    EXPECT_EQ(WSAENOTCONN, noHandle.GetError());
    EXPECT_EQ(1, mtu);
}

TEST_F(PhysicalSocketTest, EstimateMtuOnLoopbackGivesAPlateau) {
    std::unique_ptr<SocketDispatcher> peer(MakeBound(SOCK_DGRAM));
    std::unique_ptr<SocketDispatcher> socket(MakeBound(SOCK_DGRAM));
    ASSERT_TRUE(peer && socket);
    ASSERT_EQ(0, socket->Connect(peer->GetLocalAddress()));  // UDP: just sets the peer
    EXPECT_EQ(CS_CONNECTED, socket->GetState());
    uint16_t mtu = 0;
    ASSERT_EQ(0, socket->EstimateMTU(&mtu));
    RecordProperty("mtu", mtu);
    EXPECT_NE(std::end(kPlateaus), std::find(std::begin(kPlateaus), std::end(kPlateaus), mtu)) << mtu;
}

TEST(PhysicalSocketPlateaus, FirstPlateauThatIsNotTooLarge) {
    struct Case {
        uint16_t largestFitting;  // plateaus above it are too large
        uint16_t expected;
    };
    const Case cases[] = {
        {65535, 65535}, {65534, 32000}, {1500, 1492}, {1492, 1492}, {576, 508}, {296, 296},
        {295, 68},  // nothing tried fits: the IPv4 minimum
        {0, 68},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> tried;
        const uint16_t mtu = PhysicalSocket::FirstFittingPlateau([&](uint16_t plateau) {
            tried.push_back(plateau);
            return plateau > c.largestFitting;
        });
        EXPECT_EQ(c.expected, mtu) << c.largestFitting;
        EXPECT_EQ(tried.end(), std::find(tried.begin(), tried.end(), 68)) << "68 is never tried";
        EXPECT_EQ(65535, tried.front());
    }
}

TEST_F(PhysicalSocketTest, DontFragmentAndBufferOptions) {
    std::unique_ptr<SocketDispatcher> socket(MakeBound(SOCK_DGRAM));
    ASSERT_TRUE(socket);
    int value = -1;
    EXPECT_EQ(0, socket->SetOption(Socket::OPT_DONTFRAGMENT, 5));
    EXPECT_EQ(0, socket->GetOption(Socket::OPT_DONTFRAGMENT, &value));
    EXPECT_EQ(1, value);
    EXPECT_EQ(0, socket->SetOption(Socket::OPT_DONTFRAGMENT, 0));
    EXPECT_EQ(0, socket->GetOption(Socket::OPT_DONTFRAGMENT, &value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(0, socket->SetOption(Socket::OPT_RCVBUF, 65536));
    EXPECT_EQ(0, socket->GetOption(Socket::OPT_RCVBUF, &value));
    EXPECT_GE(value, 65536);
}

TEST(LocalInterfaceMtu, LoopbackHasALargeOneAndAForeignAddressNone) {
    // 65,536 on Linux; 0 where Windows says "no limit".
    const uint32_t loopback = LocalInterfaceMtu(0x7F000001);
    EXPECT_TRUE(loopback == 0 || loopback >= 65535) << loopback;
    EXPECT_EQ(0u, LocalInterfaceMtu(0xC6336401));  // 198.51.100.1 is nobody's here
}
