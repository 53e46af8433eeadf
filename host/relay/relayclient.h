// CTalkRelayClient: one host's connection to the talk relay
// (docs/hostrelay.md).
//
// Connect and Send are called on the host's user-interface thread and each
// blocks it for at most the timeout (5 s unless SetTimeout says otherwise).
// After the hello, one worker thread owns the socket: it writes the frames
// that Send hands it, gives each result to the Send that waits for it, and
// queues incoming messages. A connection that closes ends every waiting
// Send at once, so a relay that goes away is never a hang.
//
// Incoming messages reach the host through the client's own message-only
// window, made on the connecting thread: while messages wait, one
// notification is posted to it, and each notification hands exactly one
// message, the oldest, to ITalkRelayEvents, posting the next notification
// first. A handler that runs a modal loop thus lets the following messages
// through from inside it, still in order; a handler may also Close or
// destroy the client, since nothing of it is touched after the call.
//
// Destroy the client on the thread that connected it.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "classlib/atlstring.h"
#include "classlib/windowimpl.h"
#include "host/relay/relayframereader.h"
#include "host/relay/talkrelayevents.h"

class CTalkRelayClient : public CWindowImpl<CTalkRelayClient, CWindow, CNullTraits> {
public:
    static constexpr DWORD kDefaultTimeout = 5000;
    // The notification that messages or the end of the connection wait.
    static constexpr UINT WM_RELAY_PENDING = WM_APP + 0x52;

    DECLARE_WND_CLASS(L"DromletHostTalkRelay")

    BEGIN_MSG_MAP(CTalkRelayClient)
        MESSAGE_HANDLER(WM_RELAY_PENDING, OnPending)
    END_MSG_MAP()

    // events: not owned; must outlive the client.
    explicit CTalkRelayClient(ITalkRelayEvents* events) noexcept;
    ~CTalkRelayClient() override;
    CTalkRelayClient(const CTalkRelayClient&) = delete;
    CTalkRelayClient& operator=(const CTalkRelayClient&) = delete;

    // Connects to the relay on 127.0.0.1:port as `address`. S_OK;
    // HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) when another host has that
    // address; E_INVALIDARG for an empty, overlong or non-UTF-16 address;
    // HRESULT_FROM_WIN32(ERROR_TIMEOUT); the socket error (WSAECONNREFUSED
    // when no relay listens); E_UNEXPECTED when already connected.
    HRESULT Connect(USHORT port, const CString& address);
    // Sends a talk message and waits for the relay's answer; the results are
    // listed in docs/hostrelay.md (S_OK, ERROR_NOT_FOUND, ERROR_NOT_CONNECTED,
    // ERROR_TIMEOUT, ERROR_MESSAGE_EXCEEDS_MAX_SIZE,
    // ERROR_NO_UNICODE_TRANSLATION as HRESULTs, E_INVALIDARG).
    HRESULT Send(const CString& to, const CString& text);
    // Ends the connection; messages not yet handed to the host are dropped,
    // and OnRelayClosed does not come. Connect may follow.
    void Close() noexcept;

    bool IsConnected() const;
    // The address given to the last successful Connect.
    const CString& GetAddress() const noexcept { return m_address; }
    void SetTimeout(DWORD milliseconds) noexcept { m_timeout = milliseconds; }

private:
    LRESULT OnPending(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);

    HRESULT Handshake(SOCKET s, const std::string& address, relay::CRelayFrameReader& reader);
    void Run(relay::CRelayFrameReader reader);
    // Answers false when the connection must end.
    bool ReadAvailable(relay::CRelayFrameReader& reader);
    bool HandleFrames(relay::CRelayFrameReader& reader);
    bool WritePending(std::string& out, size_t& written);
    void EndConnection();
    // Under m_mutex: posts the notification unless one is on its way.
    void NotifyLocked();

    ITalkRelayEvents* const m_events;
    DWORD m_timeout = kDefaultTimeout;
    CString m_address;
    bool m_wsaStarted = false;

    // The worker's, from Connect to Close.
    SOCKET m_socket = INVALID_SOCKET;
    WSAEVENT m_socketEvent = WSA_INVALID_EVENT;
    HANDLE m_stopEvent = nullptr;
    HANDLE m_sendEvent = nullptr;
    std::thread m_worker;

    // Shared between the threads, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_connected = false;
    std::string m_outgoing;               // frames for the worker to write
    uint32_t m_nextId = 1;
    std::map<uint32_t, int64_t> m_results;  // waiting sends: kPending or the status
    std::deque<std::pair<CString, CString>> m_incoming;
    bool m_notifyPosted = false;
    bool m_ended = false;                 // the connection broke; tell the host
    bool m_endReported = false;
};
