// What the engine tests share: a socket server on its thread object, a
// message loop that stops at what is queued now (PumpUntil is in
// tests/common/messagepump.h), and a recorder of a socket's signals.
#pragma once

#include "engine/socketdispatcher.h"
#include "engine/win32msgsocketserver.h"
#include "p2p/base/messagehandler.h"
#include "p2p/base/thread.h"
#include "tests/common/messagepump.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

// Dispatches every message already queued, and nothing that comes later.
void PumpQueued();

// A thread object that counts queue passes (each pass calls Get at least
// once) and can be told what GetDelay answers.
class CCountingThread : public p2p::Thread {
public:
    using p2p::Thread::Thread;
    bool Get(p2p::Message* pmsg, int cms) override;
    int GetDelay() override;

    int gets = 0;
    std::optional<int> forcedDelay;
};

class CCounter : public p2p::MessageHandler {
public:
    void OnMessage(p2p::Message* /*msg*/) override {
        ++count;
        if (then) then();
    }
    int count = 0;
    std::function<void()> then;
};

// Counts a socket's signals and runs the test's handlers.
class CSocketEvents : public p2p::has_slots<> {
public:
    explicit CSocketEvents(p2p::AsyncSocket* socket);

    int reads = 0, writes = 0, connects = 0, closes = 0;
    int closeError = -1;
    std::function<void(p2p::AsyncSocket*)> onRead, onWrite, onClose;

    void Reset() { reads = writes = connects = closes = 0; }

private:
    void OnRead(p2p::AsyncSocket* socket);
    void OnWrite(p2p::AsyncSocket* socket);
    void OnConnect(p2p::AsyncSocket* socket);
    void OnClose(p2p::AsyncSocket* socket, int error);
};

// Drains the thread's queue before and after each test, so that no message
// of one test (a socket's, the window's) reaches the next.
class CQueueDrain {
public:
    CQueueDrain() { PumpPending(); }
    ~CQueueDrain() { PumpPending(); }
};

class EngineTest : public testing::Test {
protected:
    EngineTest();

    p2p::SocketAddress Loopback(int port = 0) const { return p2p::SocketAddress("127.0.0.1", port); }
    // An asynchronous socket of `type` bound to loopback.
    SocketDispatcher* MakeBound(int type);
    // A TCP connection through the server: the connecting socket and the
    // accepted one, both connected and with their first write event seen.
    void MakeConnectedPair(std::unique_ptr<SocketDispatcher>* client, std::unique_ptr<SocketDispatcher>* accepted);

    CQueueDrain drain_;  // first: drains after everything else is gone
    Win32MsgSocketServer server_;
    CCountingThread thread_;
};
