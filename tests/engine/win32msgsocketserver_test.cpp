#include "enginetest.h"

#include <memory>

using namespace p2p;

namespace {

using ServerTest = EngineTest;

// Every WM_WAKEUP queued for `hwnd`, taken out; the first is kept in `first`.
int TakeWakeUps(HWND hwnd, MSG* first) {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, hwnd, WM_WAKEUP, WM_WAKEUP, PM_REMOVE))
        if (count++ == 0) *first = msg;
    return count;
}

// Reads every datagram waiting at each read event.
void CountDatagramsAtEachRead(CSocketEvents* events, int* datagrams) {
    events->onRead = [datagrams](AsyncSocket* socket) {
        char buffer[64];
        while (socket->RecvFrom(buffer, sizeof(buffer), nullptr) > 0) ++*datagrams;
    };
}

}  // namespace

TEST_F(ServerTest, MakesAHiddenWindowOfClassDummy) {
    ASSERT_TRUE(server_.hwnd());
    wchar_t className[16] = {};
    GetClassNameW(server_.hwnd(), className, 16);
    EXPECT_STREQ(L"Dummy", className);
    EXPECT_FALSE(IsWindowVisible(server_.hwnd()));

    // A second server on the thread has a window of its own.
    Win32MsgSocketServer other(nullptr);
    ASSERT_TRUE(other.hwnd());
    EXPECT_NE(server_.hwnd(), other.hwnd());
}

TEST_F(ServerTest, OneWakeUpForManyPostsAndOnePassTakesThemAll) {
    CCounter counter;
    for (int i = 0; i < 100; ++i) thread_.Post(&counter);
    // A handler's own post is taken in the same pass.
    counter.then = [&] {
        if (counter.count == 1) thread_.Post(&counter);
    };

    MSG wakeUp;
    ASSERT_EQ(1, TakeWakeUps(server_.hwnd(), &wakeUp));
    EXPECT_EQ(0, counter.count);
    const int gets = thread_.gets;
    DispatchMessageW(&wakeUp);
    EXPECT_EQ(101, counter.count);
    EXPECT_EQ(gets + 102, thread_.gets);  // 101 messages and the empty answer

    // After the pass a post wakes the window again.
    thread_.Post(&counter);
    ASSERT_TRUE(PumpUntil([&] { return counter.count == 102; }));
}

TEST_F(ServerTest, DelayedMessageArrivesThroughTheTimer) {
    CCounter counter;
    thread_.PostDelayed(50, &counter);
    ASSERT_TRUE(PumpUntil([&] { return counter.count == 1; }));
    // Nothing is queued any more: the last pass killed the timer.
    EXPECT_FALSE(KillTimer(server_.hwnd(), IDT_DISPATCH));
}

TEST_F(ServerTest, TimerFollowsTheQueuesDelay) {
    // A delay arms the timer.
    thread_.forcedDelay = 60000;
    SendMessageW(server_.hwnd(), WM_WAKEUP, 0, 0);
    EXPECT_TRUE(KillTimer(server_.hwnd(), IDT_DISPATCH));

    // 0 arms it to fire at once; -1 at its pass kills it.
    thread_.forcedDelay = 0;
    SendMessageW(server_.hwnd(), WM_WAKEUP, 0, 0);
    thread_.forcedDelay = -1;
    const int gets = thread_.gets;
    ASSERT_TRUE(PumpUntil([&] { return thread_.gets > gets; }));
    EXPECT_FALSE(KillTimer(server_.hwnd(), IDT_DISPATCH));

    // Another timer id is not the server's.
    const int before = thread_.gets;
    SendMessageW(server_.hwnd(), WM_TIMER, IDT_DISPATCH + 1, 0);
    EXPECT_EQ(before, thread_.gets);
}

TEST_F(ServerTest, DelayedMessageRunsDuringAFloodOfSocketMessages) {
    CCounter counter;
    thread_.PostDelayed(20, &counter);
    PumpQueued();  // the wake-up's pass arms the timer
    ASSERT_EQ(0, counter.count);

    // With a posted message always waiting, no WM_TIMER is ever made.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    const LPARAM read = WSAMAKESELECTREPLY(FD_READ, 0);
    while (counter.count == 0 && GetTickCount64() < deadline) {
        PostMessageW(server_.hwnd(), WM_SOCKETEVENT, 0x7FF0, read);
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    EXPECT_EQ(1, counter.count);
}

// A read notice that comes late, or never, is made up for while other
// sockets keep the server busy; an idle server looks at nothing.
TEST_F(ServerTest, DataWaitingWithoutANoticeIsReadWhileOtherSocketsAreBusy) {
    std::unique_ptr<SocketDispatcher> quiet(MakeBound(SOCK_DGRAM));
    std::unique_ptr<SocketDispatcher> sender(MakeBound(SOCK_DGRAM));
    ASSERT_TRUE(quiet && sender);
    CSocketEvents events(quiet.get());
    int datagrams = 0;
    CountDatagramsAtEachRead(&events, &datagrams);
    PumpQueued();
    ASSERT_EQ(1, sender->SendTo("x", 1, quiet->GetLocalAddress()));

    // Take the datagram's notice out of the queue: WinSock sends no other
    // until the socket is read. Socket messages go undelivered meanwhile.
    const LPARAM read = WSAMAKESELECTREPLY(FD_READ, 0);
    bool lost = false;
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (!lost && GetTickCount64() < deadline) {
        MSG msg;
        if (PeekMessageW(&msg, server_.hwnd(), WM_SOCKETEVENT, WM_SOCKETEVENT, PM_REMOVE))
            lost = msg.wParam == static_cast<WPARAM>(quiet->GetSocket()) && (WSAGETSELECTEVENT(msg.lParam) & FD_READ);
    }
    ASSERT_TRUE(lost);
    PumpUntil([] { return false; }, 2 * kReadSweepMs);
    EXPECT_EQ(0, events.reads);

    // Another socket's messages, for longer than the sweep interval.
    const ULONGLONG busyUntil = GetTickCount64() + 3 * kReadSweepMs;
    while (GetTickCount64() < busyUntil) {
        PostMessageW(server_.hwnd(), WM_SOCKETEVENT, 0x7FF0, read);
        PumpQueued();
    }
    EXPECT_EQ(1, datagrams);
    EXPECT_GE(events.reads, 1);
}

// A reader that drains its socket finds it empty once per drain, not once
// per datagram it took, and a datagram that comes after the drain is still
// read.
TEST_F(ServerTest, BurstIsReadWithoutAnsweringStaleNotices) {
    std::unique_ptr<SocketDispatcher> rx(MakeBound(SOCK_DGRAM));
    std::unique_ptr<SocketDispatcher> tx(MakeBound(SOCK_DGRAM));
    ASSERT_TRUE(rx && tx);
    rx->SetOption(Socket::OPT_RCVBUF, 1024 * 1024);
    CSocketEvents events(rx.get());
    int datagrams = 0, empty = 0;
    events.onRead = [&](AsyncSocket* socket) {
        // As the channel reads: up to a bound per notice, until none waits.
        char buffer[256];
        for (int i = 0; i < 64; ++i) {
            if (socket->RecvFrom(buffer, sizeof(buffer), nullptr) < 0) {
                ++empty;
                return;
            }
            ++datagrams;
        }
    };
    PumpQueued();

    constexpr int kBurst = 300;
    char datagram[200] = {};
    for (int i = 0; i < kBurst; ++i) ASSERT_EQ(200, tx->SendTo(datagram, sizeof(datagram), rx->GetLocalAddress()));
    ASSERT_TRUE(PumpUntil([&] { return datagrams == kBurst; }));
    PumpUntil([] { return false; }, 200);  // the notices still on their way
    EXPECT_LE(empty * 10, kBurst);

    ASSERT_EQ(200, tx->SendTo(datagram, sizeof(datagram), rx->GetLocalAddress()));
    EXPECT_TRUE(PumpUntil([&] { return datagrams == kBurst + 1; }));
}

// A datagram whose notice was queued between the read that found the socket
// empty and that read's fence is read when the fence comes.
TEST_F(ServerTest, DatagramAnnouncedBeforeTheFenceIsStillRead) {
    std::unique_ptr<SocketDispatcher> rx(MakeBound(SOCK_DGRAM));
    std::unique_ptr<SocketDispatcher> tx(MakeBound(SOCK_DGRAM));
    ASSERT_TRUE(rx && tx);
    CSocketEvents events(rx.get());
    int datagrams = 0;
    CountDatagramsAtEachRead(&events, &datagrams);
    PumpQueued();

    char buffer[64];
    ASSERT_LT(rx->RecvFrom(buffer, sizeof(buffer), nullptr), 0);
    MSG fence;
    ASSERT_TRUE(PeekMessageW(&fence, server_.hwnd(), WM_READFENCE, WM_READFENCE, PM_REMOVE));
    ASSERT_EQ(1, tx->SendTo("x", 1, rx->GetLocalAddress()));
    MSG notice;
    bool announced = false;
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (!announced && GetTickCount64() < deadline)
        announced = PeekMessageW(&notice, server_.hwnd(), WM_SOCKETEVENT, WM_SOCKETEVENT, PM_NOREMOVE) &&
                    notice.wParam == static_cast<WPARAM>(rx->GetSocket());
    ASSERT_TRUE(announced);
    PostMessageW(server_.hwnd(), WM_READFENCE, fence.wParam, fence.lParam);

    const uint64_t dropped = server_.StaleReadNoticesDropped();
    EXPECT_TRUE(PumpUntil([&] { return datagrams == 1; }));
    EXPECT_EQ(dropped + 1, server_.StaleReadNoticesDropped());
}

TEST_F(ServerTest, HandlerThatDestroysTheServerEndsThePass) {
    auto owner = std::make_unique<Thread>(nullptr);
    auto* server = new Win32MsgSocketServer(owner.get());
    owner->set_socketserver(server);
    const HWND hwnd = server->hwnd();

    CCounter destroyer, later;
    destroyer.then = [&] {
        owner->set_socketserver(nullptr);
        delete server;
    };
    owner->Post(&destroyer);
    owner->Post(&later);
    SendMessageW(hwnd, WM_WAKEUP, 0, 0);
    EXPECT_EQ(1, destroyer.count);
    EXPECT_EQ(0, later.count);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(ServerTest, WaitForeverTakesOnlyItsOwnWakeUp) {
    EXPECT_TRUE(server_.Wait(0, true));

    const HWND other = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    PostMessageW(other, WM_USER, 7, 0);
    server_.WakeUp();
    const int gets = thread_.gets;
    EXPECT_TRUE(server_.Wait(SocketServer::kForever, true));
    EXPECT_EQ(gets, thread_.gets);  // taken out, not dispatched

    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, server_.hwnd(), WM_WAKEUP, WM_WAKEUP, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageW(&msg, other, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(7u, msg.wParam);
    DestroyWindow(other);

    // The wake-up is used up: the next one is posted again.
    server_.WakeUp();
    EXPECT_TRUE(PeekMessageW(&msg, server_.hwnd(), WM_WAKEUP, WM_WAKEUP, PM_NOREMOVE));
}

TEST_F(ServerTest, SocketOfAnUnknownTypeIsNotMade) {
    EXPECT_EQ(nullptr, server_.CreateSocket(12345));
    EXPECT_EQ(nullptr, server_.CreateAsyncSocket(12345));
}
