// What the relay tests share (with PumpUntil from tests/common): a plain
// blocking connection that speaks raw frames, a scripted
// stand-in relay for the client's side, and events that record what the
// relay client delivered.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "classlib/atlstring.h"
#include "host/relay/relayframereader.h"
#include "host/relay/talkrelayevents.h"
#include "tests/common/messagepump.h"

// Keeps WinSock started for a test.
class CWinsock {
public:
    CWinsock() { WSADATA data; WSAStartup(MAKEWORD(2, 2), &data); }
    ~CWinsock() { WSACleanup(); }
};

// One blocking TCP connection with a receive deadline.
class CRawConnection {
public:
    explicit CRawConnection(SOCKET s = INVALID_SOCKET) noexcept : m_socket(s) {}
    ~CRawConnection();
    CRawConnection(const CRawConnection&) = delete;
    CRawConnection& operator=(const CRawConnection&) = delete;

    bool Connect(USHORT port);
    bool SendBytes(const std::string& bytes);
    bool SendFrame(const relay::CRelayFrame& frame);
    // The next frame; false when the connection closed, broke or stayed
    // silent past the deadline.
    bool ReadFrame(relay::CRelayFrame& frame);
    // True once the other side closed the connection.
    bool WaitClosed();
    // Says hello as `address` and answers the welcome's status, or -1.
    long Hello(const std::string& address);
    void Close() noexcept;

private:
    SOCKET m_socket;
    relay::CRelayFrameReader m_reader;
};

// A stand-in relay on a free port of 127.0.0.1 that takes one connection and
// runs a script on it on a thread of its own.
class CScriptedRelay {
public:
    using Script = std::function<void(CRawConnection&)>;

    explicit CScriptedRelay(Script script);
    ~CScriptedRelay();
    USHORT Port() const noexcept { return m_port; }

private:
    SOCKET m_listen = INVALID_SOCKET;
    USHORT m_port = 0;
    std::thread m_thread;
};

// Answers the hello with a welcome, as the relay does.
void AcceptHello(CRawConnection& connection);

class CRecordingEvents : public ITalkRelayEvents {
public:
    void OnRelayMessage(const CString& from, const CString& text) override {
        messages.emplace_back(from, text);
        threads.push_back(GetCurrentThreadId());
        if (onMessage) onMessage();
    }
    void OnRelayClosed() override {
        ++closed;
        messagesBeforeClose = messages.size();
    }

    std::vector<std::pair<CString, CString>> messages;
    std::vector<DWORD> threads;
    int closed = 0;
    size_t messagesBeforeClose = 0;
    std::function<void()> onMessage;
};
