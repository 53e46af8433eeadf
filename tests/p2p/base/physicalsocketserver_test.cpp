#include "p2p/base/physicalsocketserver.h"

#include "p2p/base/messagehandler.h"
#include "p2p/base/messagequeue.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

using namespace p2p;

namespace {

// The base makes no sockets of its own; the tests need none from it.
class TestServer : public PhysicalSocketServer {
public:
    Socket* CreateSocket(int /*type*/) override { return nullptr; }
    AsyncSocket* CreateAsyncSocket(int /*type*/) override { return nullptr; }
};

// A bound UDP socket behind the dispatcher interface, recording deliveries.
class UdpDispatcher : public Dispatcher {
public:
    explicit UdpDispatcher(TestServer* server) : m_server(server) {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        int length = sizeof(m_address);
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&m_address), &length);
    }
    ~UdpDispatcher() override {
        m_server->Remove(this);
        closesocket(m_socket);
    }

    uint32_t GetRequestedEvents() override { return DE_READ | DE_WRITE; }
    void OnPreEvent(uint32_t ff) override { preEvents.push_back(ff); }
    void OnEvent(uint32_t ff, int /*err*/) override {
        events.push_back(ff);
        if (ff & DE_READ) {
            char buffer[64];
            const int got = recv(m_socket, buffer, sizeof(buffer), 0);
            if (got > 0) received.append(buffer, got);
        }
        if (removeOnEvent) m_server->Remove(this);
    }
    WSAEVENT GetWSAEvent() override { return nullptr; }
    SOCKET GetSocket() override { return m_socket; }
    bool CheckSignalClose() override {
        ++closeChecks;
        return false;
    }

    void SendToSelf(const char* text) {
        sendto(m_socket, text, static_cast<int>(strlen(text)), 0, reinterpret_cast<sockaddr*>(&m_address),
               sizeof(m_address));
    }

    std::vector<uint32_t> preEvents, events;
    std::string received;
    int closeChecks = 0;
    bool removeOnEvent = false;

private:
    TestServer* m_server;
    SOCKET m_socket;
    sockaddr_in m_address = {};
};

}  // namespace

TEST(PhysicalSocketServer, WakeUpFromAnotherThreadEndsAWaitForever) {
    TestServer server;
    ASSERT_TRUE(server.IsWinsockStarted());
    std::thread waker([&] { server.WakeUp(); });
    EXPECT_TRUE(server.Wait(SocketServer::kForever, true));
    waker.join();

    // A wake-up before the wait is kept for it; afterwards it is used up.
    server.WakeUp();
    EXPECT_TRUE(server.Wait(SocketServer::kForever, false));
    EXPECT_TRUE(server.Wait(0, true));
    EXPECT_TRUE(server.Wait(20, true));  // times out, still true
}

TEST(PhysicalSocketServer, DeliversReadinessOfAddedDispatchers) {
    TestServer server;
    UdpDispatcher dispatcher(&server);
    server.Add(&dispatcher);
    server.Add(&dispatcher);  // once is enough
    dispatcher.SendToSelf("ping");

    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (dispatcher.received.empty() && GetTickCount64() < deadline) server.Wait(100, true);
    EXPECT_EQ("ping", dispatcher.received);
    ASSERT_FALSE(dispatcher.events.empty());
    EXPECT_EQ(dispatcher.preEvents, dispatcher.events);
    EXPECT_GT(dispatcher.closeChecks, 0);

    // Without process_io the sockets are left alone.
    const size_t seen = dispatcher.events.size();
    dispatcher.SendToSelf("more");
    server.Wait(50, false);
    EXPECT_EQ(seen, dispatcher.events.size());
}

TEST(PhysicalSocketServer, DispatcherRemovedDuringItsEventGetsNoMore) {
    TestServer server;
    UdpDispatcher dispatcher(&server);
    dispatcher.removeOnEvent = true;
    server.Add(&dispatcher);
    dispatcher.SendToSelf("one");
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (dispatcher.events.empty() && GetTickCount64() < deadline) server.Wait(100, true);
    ASSERT_EQ(1u, dispatcher.events.size());
    EXPECT_EQ(0, dispatcher.closeChecks);  // removed: not touched again

    dispatcher.SendToSelf("two");
    server.Wait(50, true);
    EXPECT_EQ(1u, dispatcher.events.size());
}

namespace {

class Counter : public MessageHandler {
public:
    void OnMessage(Message* /*msg*/) override { ++count; }
    int count = 0;
};

}  // namespace

TEST(PhysicalSocketServer, PostFromAnotherThreadEndsABlockingGet) {
    TestServer server;
    MessageQueue queue(&server);
    Counter counter;
    std::thread poster([&] { queue.Post(&counter, 1); });
    Message msg;
    ASSERT_TRUE(queue.Get(&msg));  // waits in the server until the post wakes it
    queue.Dispatch(&msg);
    poster.join();
    EXPECT_EQ(1, counter.count);
}
