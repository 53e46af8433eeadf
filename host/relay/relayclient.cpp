#include "host/relay/relayclient.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "classlib/atlexception.h"
#include "classlib/utf8conversion.h"

using relay::CRelayFrame;
using relay::CRelayFrameReader;
using relay::FrameType;

namespace {

constexpr int64_t kPending = -1;

HRESULT SocketError(int error) noexcept {
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

bool SetNonBlocking(SOCKET s, bool on) noexcept {
    u_long value = on ? 1 : 0;
    return ioctlsocket(s, FIONBIO, &value) == 0;
}

// A connect that gives up after the timeout, as a refused connect on
// Windows retries for a second or two.
HRESULT ConnectWithin(SOCKET s, USHORT port, DWORD timeout) noexcept {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (!SetNonBlocking(s, true)) return SocketError(WSAGetLastError());
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) return SocketError(error);
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait = {static_cast<long>(timeout / 1000), static_cast<long>(timeout % 1000) * 1000};
        int ready = select(0, nullptr, &writable, &failed, &wait);
        if (ready == SOCKET_ERROR) return SocketError(WSAGetLastError());
        if (ready == 0) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        int soError = 0;
        int length = sizeof(soError);
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0)
            return SocketError(WSAGetLastError());
        if (soError) return SocketError(soError);
    }
    if (!SetNonBlocking(s, false)) return SocketError(WSAGetLastError());
    return S_OK;
}

HRESULT SendAll(SOCKET s, const std::string& bytes) noexcept {
    size_t done = 0;
    while (done < bytes.size()) {
        int sent = send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (sent == SOCKET_ERROR) return SocketError(WSAGetLastError());
        done += static_cast<size_t>(sent);
    }
    return S_OK;
}

HRESULT ResultToHresult(int64_t status) noexcept {
    switch (status) {
    case relay::kResultDelivered:
        return S_OK;
    case relay::kResultNoSuchAddress:
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    case relay::kResultRefused:
        return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    default:
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
}

}  // namespace

CTalkRelayClient::CTalkRelayClient(ITalkRelayEvents* events) noexcept : m_events(events) {
    WSADATA data;
    m_wsaStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

CTalkRelayClient::~CTalkRelayClient() {
    Close();
    if (m_wsaStarted) WSACleanup();
}

bool CTalkRelayClient::IsConnected() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

HRESULT CTalkRelayClient::Connect(USHORT port, const CString& address) {
    if (!m_events) return E_POINTER;
    if (!m_wsaStarted) return HRESULT_FROM_WIN32(WSANOTINITIALISED);
    if (m_worker.joinable()) return E_UNEXPECTED;
    std::string utf8;
    if (FAILED(Utf8FromWideChecked(address, utf8)) || utf8.empty() || utf8.size() > relay::kMaxAddress)
        return E_INVALIDARG;
    if (!m_hWnd && !Create(HWND_MESSAGE)) {
        DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }

    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return SocketError(WSAGetLastError());
    CRelayFrameReader reader;
    HRESULT hr = ConnectWithin(s, port, m_timeout);
    if (SUCCEEDED(hr)) hr = Handshake(s, utf8, reader);
    WSAEVENT socketEvent = WSA_INVALID_EVENT;
    HANDLE stopEvent = nullptr;
    HANDLE sendEvent = nullptr;
    if (SUCCEEDED(hr)) {
        socketEvent = WSACreateEvent();
        stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        sendEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (socketEvent == WSA_INVALID_EVENT || !stopEvent || !sendEvent)
            hr = E_OUTOFMEMORY;
        else if (WSAEventSelect(s, socketEvent, FD_READ | FD_WRITE | FD_CLOSE) != 0)
            hr = SocketError(WSAGetLastError());
    }
    if (FAILED(hr)) {
        if (socketEvent != WSA_INVALID_EVENT) WSACloseEvent(socketEvent);
        if (stopEvent) CloseHandle(stopEvent);
        if (sendEvent) CloseHandle(sendEvent);
        closesocket(s);
        return hr;
    }

    m_socket = s;
    m_socketEvent = socketEvent;
    m_stopEvent = stopEvent;
    m_sendEvent = sendEvent;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = true;
        m_outgoing.clear();
        m_results.clear();
        m_incoming.clear();
        m_ended = false;
        m_endReported = false;
    }
    try {
        m_worker = std::thread(&CTalkRelayClient::Run, this, std::move(reader));
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connected = false;
        }
        Close();
        return E_OUTOFMEMORY;
    }
    m_address = address;
    return S_OK;
}

HRESULT CTalkRelayClient::Handshake(SOCKET s, const std::string& address, CRelayFrameReader& reader) {
    DWORD timeout = m_timeout;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));

    std::string hello;
    CRelayFrame::Hello(address).AppendTo(hello);
    HRESULT hr = SendAll(s, hello);
    if (FAILED(hr)) return hr;

    CRelayFrame frame;
    for (;;) {
        CRelayFrameReader::Status status = reader.Next(frame);
        if (status == CRelayFrameReader::kFrame) break;
        if (status == CRelayFrameReader::kBad) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        char bytes[4096];
        int received = recv(s, bytes, sizeof(bytes), 0);
        if (received == 0) return HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED);
        if (received == SOCKET_ERROR) {
            int error = WSAGetLastError();
            return error == WSAETIMEDOUT ? HRESULT_FROM_WIN32(ERROR_TIMEOUT) : SocketError(error);
        }
        reader.Append(bytes, static_cast<size_t>(received));
    }
    if (frame.type != FrameType::Welcome) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    switch (frame.status) {
    case relay::kWelcomeAccepted:
        return S_OK;
    case relay::kWelcomeAddressTaken:
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    case relay::kWelcomeBadHello:
        return E_INVALIDARG;
    default:
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
}

HRESULT CTalkRelayClient::Send(const CString& to, const CString& text) {
    // The relay carries texts unchanged (docs/hostrelay.md): one that does
    // not convert exactly is refused, never altered.
    std::string toUtf8;
    std::string textUtf8;
    HRESULT hr = Utf8FromWideChecked(to, toUtf8);
    if (FAILED(hr)) return hr;
    if (toUtf8.empty()) return E_INVALIDARG;
    hr = Utf8FromWideChecked(text, textUtf8);
    if (FAILED(hr)) return hr;
    if (toUtf8.size() > relay::kMaxAddress || textUtf8.size() > relay::kMaxText)
        return HRESULT_FROM_WIN32(ERROR_MESSAGE_EXCEEDS_MAX_SIZE);

    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_connected) return HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED);
    uint32_t id = m_nextId++;
    if (m_nextId == 0) m_nextId = 1;
    CRelayFrame::Send(id, toUtf8, textUtf8).AppendTo(m_outgoing);
    m_results[id] = kPending;
    SetEvent(m_sendEvent);
    m_changed.wait_for(lock, std::chrono::milliseconds(m_timeout),
                       [&] { return m_results[id] != kPending || !m_connected; });
    int64_t status = m_results[id];
    m_results.erase(id);
    if (status != kPending) return ResultToHresult(status);
    return m_connected ? HRESULT_FROM_WIN32(ERROR_TIMEOUT) : HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED);
}

void CTalkRelayClient::Close() noexcept {
    if (m_worker.joinable()) {
        SetEvent(m_stopEvent);
        m_worker.join();
    }
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    if (m_socketEvent != WSA_INVALID_EVENT) WSACloseEvent(m_socketEvent);
    if (m_stopEvent) CloseHandle(m_stopEvent);
    if (m_sendEvent) CloseHandle(m_sendEvent);
    m_socket = INVALID_SOCKET;
    m_socketEvent = WSA_INVALID_EVENT;
    m_stopEvent = nullptr;
    m_sendEvent = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
    m_incoming.clear();
    m_ended = false;
    m_changed.notify_all();
}

void CTalkRelayClient::Run(CRelayFrameReader reader) {
    std::string out;
    size_t written = 0;
    // Frames that came with the welcome.
    bool alive = HandleFrames(reader);
    while (alive) {
        HANDLE handles[] = {m_stopEvent, m_sendEvent, m_socketEvent};
        DWORD signalled = WaitForMultipleObjects(3, handles, FALSE, INFINITE);
        if (signalled == WAIT_OBJECT_0) return;  // Close
        if (signalled == WAIT_OBJECT_0 + 1) {
            std::lock_guard<std::mutex> lock(m_mutex);
            out += m_outgoing;
            m_outgoing.clear();
        } else if (signalled == WAIT_OBJECT_0 + 2) {
            WSANETWORKEVENTS events = {};
            if (WSAEnumNetworkEvents(m_socket, m_socketEvent, &events) != 0) break;
            if (events.lNetworkEvents & (FD_READ | FD_CLOSE)) alive = ReadAvailable(reader);
            // Whatever was still to read has been read.
            if (events.lNetworkEvents & FD_CLOSE) alive = false;
        } else {
            break;
        }
        if (alive) alive = WritePending(out, written);
    }
    // The relay learns at once that this end is gone; Close frees the socket.
    shutdown(m_socket, SD_BOTH);
    EndConnection();
}

bool CTalkRelayClient::ReadAvailable(CRelayFrameReader& reader) {
    for (;;) {
        char bytes[64 * 1024];
        int received = recv(m_socket, bytes, sizeof(bytes), 0);
        if (received == 0) return false;
        if (received == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK;
        reader.Append(bytes, static_cast<size_t>(received));
        if (!HandleFrames(reader)) return false;
    }
}

bool CTalkRelayClient::HandleFrames(CRelayFrameReader& reader) {
    CRelayFrame frame;
    for (;;) {
        CRelayFrameReader::Status status = reader.Next(frame);
        if (status == CRelayFrameReader::kNeedMore) return true;
        if (status == CRelayFrameReader::kBad) return false;
        if (frame.type == FrameType::Result) {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto waiting = m_results.find(frame.number);
            // A result after its Send gave up finds nobody.
            if (waiting != m_results.end() && waiting->second == kPending) {
                waiting->second = frame.status;
                m_changed.notify_all();
            }
        } else if (frame.type == FrameType::Deliver) {
            try {
                CString from;
                CString text;
                if (FAILED(WideFromUtf8Checked(frame.address, from)) || from.IsEmpty() ||
                    FAILED(WideFromUtf8Checked(frame.text, text)))
                    return false;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_incoming.emplace_back(std::move(from), std::move(text));
                NotifyLocked();
            } catch (const CAtlException&) {
                return false;
            } catch (const std::bad_alloc&) {
                return false;
            }
        } else {
            return false;
        }
    }
}

bool CTalkRelayClient::WritePending(std::string& out, size_t& written) {
    while (written < out.size()) {
        int chunk = static_cast<int>(std::min<size_t>(out.size() - written, 64 * 1024));
        int sent = send(m_socket, out.data() + written, chunk, 0);
        if (sent == SOCKET_ERROR) {
            // FD_WRITE comes once the socket takes more.
            if (WSAGetLastError() == WSAEWOULDBLOCK) return true;
            return false;
        }
        written += static_cast<size_t>(sent);
    }
    out.clear();
    written = 0;
    return true;
}

void CTalkRelayClient::EndConnection() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
    m_ended = true;
    m_changed.notify_all();
    NotifyLocked();
}

void CTalkRelayClient::NotifyLocked() {
    if (m_notifyPosted) return;
    m_notifyPosted = ::PostMessageW(m_hWnd, WM_RELAY_PENDING, 0, 0) != FALSE;
}

LRESULT CTalkRelayClient::OnPending(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    ITalkRelayEvents* events = m_events;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_notifyPosted = false;
    if (!m_incoming.empty()) {
        std::pair<CString, CString> message = std::move(m_incoming.front());
        m_incoming.pop_front();
        if (!m_incoming.empty() || (m_ended && !m_endReported)) NotifyLocked();
        lock.unlock();
        // The client may be gone once this returns.
        events->OnRelayMessage(message.first, message.second);
        return 0;
    }
    if (m_ended && !m_endReported) {
        m_endReported = true;
        lock.unlock();
        events->OnRelayClosed();
    }
    return 0;
}
