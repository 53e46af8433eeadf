#include "enginetest.h"

#include <memory>

void PumpQueued() {
    // A marker posted last: everything before it is what is queued now.
    const UINT marker = RegisterWindowMessageW(L"DromletEngineTestMarker");
    PostThreadMessageW(GetCurrentThreadId(), marker, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == marker) return;
        DispatchMessageW(&msg);
    }
}

bool CCountingThread::Get(p2p::Message* pmsg, int cms) {
    ++gets;
    return p2p::Thread::Get(pmsg, cms);
}

int CCountingThread::GetDelay() {
    return forcedDelay ? *forcedDelay : p2p::Thread::GetDelay();
}

CSocketEvents::CSocketEvents(p2p::AsyncSocket* socket) {
    socket->SignalReadEvent.connect(this, &CSocketEvents::OnRead);
    socket->SignalWriteEvent.connect(this, &CSocketEvents::OnWrite);
    socket->SignalConnectEvent.connect(this, &CSocketEvents::OnConnect);
    socket->SignalCloseEvent.connect(this, &CSocketEvents::OnClose);
}

void CSocketEvents::OnRead(p2p::AsyncSocket* socket) {
    ++reads;
    if (onRead) onRead(socket);
}

void CSocketEvents::OnWrite(p2p::AsyncSocket* socket) {
    ++writes;
    if (onWrite) onWrite(socket);
}

void CSocketEvents::OnConnect(p2p::AsyncSocket* /*socket*/) {
    ++connects;
}

void CSocketEvents::OnClose(p2p::AsyncSocket* socket, int error) {
    ++closes;
    closeError = error;
    if (onClose) onClose(socket);
}

EngineTest::EngineTest() : server_(&thread_), thread_(&server_) {
    p2p::ThreadManager::SetCurrent(&thread_);
}

SocketDispatcher* EngineTest::MakeBound(int type) {
    auto* socket = static_cast<SocketDispatcher*>(server_.CreateAsyncSocket(type));
    if (socket && socket->Bind(Loopback()) != 0) {
        delete socket;
        return nullptr;
    }
    return socket;
}

void EngineTest::MakeConnectedPair(std::unique_ptr<SocketDispatcher>* client,
                                   std::unique_ptr<SocketDispatcher>* accepted) {
    std::unique_ptr<SocketDispatcher> listener(MakeBound(SOCK_STREAM));
    ASSERT_TRUE(listener);
    ASSERT_EQ(0, listener->Listen(5));
    CSocketEvents listenerEvents(listener.get());
    listenerEvents.onRead = [&](p2p::AsyncSocket* socket) {
        accepted->reset(static_cast<SocketDispatcher*>(socket->Accept(nullptr)));
    };
    client->reset(static_cast<SocketDispatcher*>(server_.CreateAsyncSocket(SOCK_STREAM)));
    ASSERT_TRUE(*client);
    CSocketEvents clientEvents(client->get());
    (*client)->Connect(listener->GetLocalAddress());
    ASSERT_TRUE(PumpUntil([&] { return clientEvents.connects == 1 && *accepted; }));
    ASSERT_EQ(p2p::CS_CONNECTED, (*client)->GetState());
    // Let the first write events of both go by.
    PumpQueued();
}
