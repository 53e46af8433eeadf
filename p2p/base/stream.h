// A byte stream that reports its readiness through SignalEvent.
//
// Read and Write never block: SR_BLOCK means "nothing now, an event follows"
// (SE_READ or SE_WRITE, raised once per change from blocked to ready).
// SE_OPEN comes once the stream can carry data; SE_CLOSE ends it, with 0
// after a graceful close and an error code otherwise. Close is graceful:
// what was written before it still reaches the peer.
#pragma once

#include "p2p/base/sigslot.h"

#include <cstddef>

namespace p2p {

enum StreamState { SS_CLOSED, SS_OPENING, SS_OPEN };

enum StreamResult { SR_ERROR, SR_SUCCESS, SR_BLOCK, SR_EOS };

enum StreamEvent { SE_OPEN = 1, SE_READ = 2, SE_WRITE = 4, SE_CLOSE = 8 };

// The error codes that streams report (with SE_CLOSE and SR_ERROR): the
// values WinSock gives the same conditions, which are Win32 error codes, so
// HRESULT_FROM_WIN32 carries them unchanged.
inline constexpr int kErrorAborted = 10053;      // WSAECONNABORTED: ended here, or the engine is gone
inline constexpr int kErrorReset = 10054;        // WSAECONNRESET: the peer ended the stream or session
inline constexpr int kErrorShutdown = 10058;     // WSAESHUTDOWN: written after Close
inline constexpr int kErrorTimedOut = 10060;     // WSAETIMEDOUT: the peer went silent, or no path in time
inline constexpr int kErrorRefused = 10061;      // WSAECONNREFUSED: the peer rejected the tunnel
inline constexpr int kErrorUnreachable = 10065;  // WSAEHOSTUNREACH: no path, or the signalling cannot reach the peer

class StreamInterface {
public:
    StreamInterface(const StreamInterface&) = delete;
    StreamInterface& operator=(const StreamInterface&) = delete;
    virtual ~StreamInterface() = default;

    virtual StreamState GetState() const = 0;
    // `read`, `written` and `error` may be nullptr. On SR_ERROR `error` gets
    // the code; on SR_SUCCESS `read`/`written` the bytes moved (above 0).
    virtual StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) = 0;
    virtual StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) = 0;
    // Calling it again, or on a closed stream, does nothing.
    virtual void Close() = 0;

    // (stream, a set of StreamEvent bits, error)
    signal3<StreamInterface*, int, int> SignalEvent;

protected:
    StreamInterface() = default;
};

}  // namespace p2p
