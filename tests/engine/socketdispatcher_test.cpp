#include "enginetest.h"

#include <memory>

using namespace p2p;

namespace {

using DispatcherTest = EngineTest;

void PostSocketEvent(HWND hwnd, SOCKET s, int event, int error) {
    PostMessageW(hwnd, WM_SOCKETEVENT, static_cast<WPARAM>(s), WSAMAKESELECTREPLY(event, error));
}

}  // namespace

TEST_F(DispatcherTest, WinsockEventsBecomeSignals) {
    struct Case {
        const char* name;
        int event, error;
        int reads, writes, connects, closes, closeError;
        ConnState state;
    };
    const Case cases[] = {
        {"read", FD_READ, 0, 1, 0, 0, 0, -1, CS_CLOSED},
        {"accept is read", FD_ACCEPT, 0, 1, 0, 0, 0, -1, CS_CLOSED},
        {"write", FD_WRITE, 0, 0, 1, 0, 0, -1, CS_CLOSED},
        {"connect", FD_CONNECT, 0, 0, 0, 1, 0, -1, CS_CONNECTED},
        {"failed connect is close", FD_CONNECT, WSAECONNREFUSED, 0, 0, 0, 1, WSAECONNREFUSED, CS_CLOSED},
        {"close", FD_CLOSE, 0, 0, 0, 0, 1, 0, CS_CLOSED},
        {"close with error", FD_CLOSE, WSAECONNRESET, 0, 0, 0, 1, WSAECONNRESET, CS_CLOSED},
        {"out-of-band is nothing", FD_OOB, 0, 0, 0, 0, 0, -1, CS_CLOSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SocketDispatcher> socket(MakeBound(SOCK_DGRAM));
        ASSERT_TRUE(socket);
        CSocketEvents events(socket.get());
        ASSERT_TRUE(PumpUntil([&] { return events.writes == 1; }));  // its first write event
        PumpQueued();
        events.Reset();

        PostSocketEvent(server_.hwnd(), socket->GetSocket(), c.event, c.error);
        PumpQueued();
        EXPECT_EQ(c.reads, events.reads);
        EXPECT_EQ(c.writes, events.writes);
        EXPECT_EQ(c.connects, events.connects);
        EXPECT_EQ(c.closes, events.closes);
        EXPECT_EQ(c.closeError, events.closeError);
        EXPECT_EQ(c.state, socket->GetState());
    }
}

TEST_F(DispatcherTest, EventForAnUnknownHandleIsIgnored) {
    std::unique_ptr<SocketDispatcher> socket(MakeBound(SOCK_DGRAM));
    ASSERT_TRUE(socket);
    CSocketEvents events(socket.get());
    PumpQueued();
    events.Reset();
    PostSocketEvent(server_.hwnd(), socket->GetSocket() + 0x1000, FD_READ, 0);
    PumpQueued();
    EXPECT_EQ(0, events.reads);
}

TEST_F(DispatcherTest, HandlerThatEndsTheSocketStopsTheRestOfTheEvent) {
    enum Action { kNothing, kClose, kRecreate, kDelete };
    struct Case {
        const char* name;
        Action action;
        bool accepted;
    };
    const Case cases[] = {
        {"nothing", kNothing, false},   {"close", kClose, false},       {"re-create", kRecreate, false},
        {"delete", kDelete, false},     {"accepted, close", kClose, true}, {"accepted, delete", kDelete, true},
    };
    const uint32_t all = DE_READ | DE_WRITE | DE_CONNECT | DE_CLOSE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SocketDispatcher> client, socket;
        if (c.accepted) {
            MakeConnectedPair(&client, &socket);
        } else {
            socket.reset(MakeBound(SOCK_DGRAM));
        }
        ASSERT_TRUE(socket);
        CSocketEvents events(socket.get());
        events.onRead = [&](AsyncSocket* s) {
            if (c.action == kClose) s->Close();
            if (c.action == kRecreate) static_cast<SocketDispatcher*>(s)->Create(SOCK_DGRAM);
            if (c.action == kDelete) socket.reset();
        };
        socket->OnEvent(all, 0);
        EXPECT_EQ(1, events.reads);
        const int rest = c.action == kNothing ? 1 : 0;
        EXPECT_EQ(rest, events.writes);
        EXPECT_EQ(rest, events.connects);
        if (socket) {
            EXPECT_EQ(rest == 1, socket->CheckSignalClose());
        }
        EXPECT_EQ(rest, events.closes);
        PumpQueued();
    }
}

TEST_F(DispatcherTest, ReadHandlerThatClosesThroughTheWindow) {
    std::unique_ptr<SocketDispatcher> client, accepted;
    MakeConnectedPair(&client, &accepted);
    ASSERT_TRUE(client && accepted);
    CSocketEvents events(accepted.get());
    events.onRead = [&](AsyncSocket* s) { s->Close(); };
    client->Send("x", 1);
    client->Close();
    ASSERT_TRUE(PumpUntil([&] { return events.reads == 1; }));
    PumpQueued();
    EXPECT_EQ(0, events.closes);  // its own Close is not signalled
}

TEST_F(DispatcherTest, PeerCloseIsSignalledAfterTheLastByte) {
    std::unique_ptr<SocketDispatcher> client, accepted;
    MakeConnectedPair(&client, &accepted);
    ASSERT_TRUE(client && accepted);
    CSocketEvents events(accepted.get());
    std::string received, receivedAtClose;
    events.onRead = [&](AsyncSocket* s) {  // a slow reader: a byte per event
        char byte;
        if (s->Recv(&byte, 1) == 1) received += byte;
    };
    events.onClose = [&](AsyncSocket* /*s*/) { receivedAtClose = received; };
    const std::string sent = "the last words";
    ASSERT_EQ(static_cast<int>(sent.size()), client->Send(sent.data(), sent.size()));
    client->Close();
    ASSERT_TRUE(PumpUntil([&] { return events.closes == 1; }));
    EXPECT_EQ(sent, receivedAtClose);
    EXPECT_EQ(0, events.closeError);
    PumpQueued();
    EXPECT_EQ(1, events.closes);
}

TEST_F(DispatcherTest, CloseWhileDataIsUnreadWaitsForTheReader) {
    std::unique_ptr<SocketDispatcher> client, accepted;
    MakeConnectedPair(&client, &accepted);
    ASSERT_TRUE(client && accepted);
    CSocketEvents events(accepted.get());  // reads nothing in its events
    ASSERT_EQ(4, client->Send("data", 4));
    ASSERT_TRUE(PumpUntil([&] { return events.reads >= 1; }));

    // A close reported with the data still unread.
    accepted->OnEvent(DE_CLOSE, WSAECONNRESET);
    EXPECT_FALSE(accepted->CheckSignalClose());
    PumpQueued();
    EXPECT_EQ(0, events.closes);

    // The last bytes read outside any event. Windows posts no read event
    // for a socket left empty (Wine does); with WinSock's messages stopped
    // the close must still follow.
    WSAAsyncSelect(accepted->GetSocket(), server_.hwnd(), 0, 0);
    PumpQueued();
    char buffer[8];
    ASSERT_EQ(4, accepted->Recv(buffer, sizeof(buffer)));
    ASSERT_TRUE(PumpUntil([&] { return events.closes == 1; }));
    EXPECT_EQ(WSAECONNRESET, events.closeError);
    PumpQueued();
    EXPECT_EQ(1, events.closes);
}

TEST_F(DispatcherTest, IdsAreNewAtEveryCreateAndSkipZero) {
    SocketDispatcher::SetLastId(0xFFFFFFFEu);
    SocketDispatcher socket(&server_);
    EXPECT_EQ(0u, socket.id());
    ASSERT_TRUE(socket.Create(SOCK_DGRAM));
    EXPECT_EQ(0xFFFFFFFFu, socket.id());
    ASSERT_TRUE(socket.Create(SOCK_DGRAM));
    EXPECT_EQ(1u, socket.id());  // the counter wrapped past 0
    socket.Close();
    EXPECT_EQ(0u, socket.id());
    ASSERT_TRUE(socket.Create(SOCK_STREAM));
    EXPECT_EQ(2u, socket.id());
    EXPECT_EQ(2u, SocketDispatcher::LastId());
}

TEST_F(DispatcherTest, MessagesForAClosedHandleDoNotReachItsSuccessor) {
    std::unique_ptr<SocketDispatcher> old(MakeBound(SOCK_DGRAM));
    ASSERT_TRUE(old);
    const SOCKET handle = old->GetSocket();
    // What WinSock may still have queued for the old socket.
    PostSocketEvent(server_.hwnd(), handle, FD_CLOSE, WSAECONNRESET);
    PostSocketEvent(server_.hwnd(), handle, FD_READ, 0);
    old.reset();

    std::unique_ptr<SocketDispatcher> successor(MakeBound(SOCK_DGRAM));
    ASSERT_TRUE(successor);
    CSocketEvents events(successor.get());
    ASSERT_TRUE(PumpUntil([&] { return events.writes == 1; }));
    PumpQueued();
    EXPECT_EQ(0, events.reads);
    EXPECT_EQ(0, events.closes);

    // Once the old messages are gone, the handle's messages are its own.
    PostSocketEvent(server_.hwnd(), successor->GetSocket(), FD_READ, 0);
    PumpQueued();
    EXPECT_EQ(1, events.reads);
    if (successor->GetSocket() != handle)
        std::printf("note: the handle was not reused, so only the map kept the old messages out\n");
}

TEST_F(DispatcherTest, SocketsOutlivingTheServerStayUsable) {
    auto server = std::make_unique<Win32MsgSocketServer>(nullptr);
    std::unique_ptr<AsyncSocket> socket(server->CreateAsyncSocket(SOCK_DGRAM));
    ASSERT_TRUE(socket);
    server.reset();
    EXPECT_EQ(0, socket->Bind(Loopback()));
    EXPECT_EQ(0, socket->Close());
}
