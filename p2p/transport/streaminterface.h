// The byte-stream contract of the library, as the reliable stream offers
// it: non-blocking Read and Write, edge events, graceful Close.
//
// SR_BLOCK means "nothing now, an event follows": SE_READ or SE_WRITE is
// raised once per change from blocked to ready. SE_OPEN comes once the
// stream can carry data; SE_CLOSE ends it, with 0 after a graceful close
// and an error code otherwise. Events go to one handler.
#pragma once

#include <cstddef>
#include <functional>

namespace p2p {

enum StreamState { SS_CLOSED, SS_OPENING, SS_OPEN };

enum StreamResult { SR_ERROR, SR_SUCCESS, SR_BLOCK, SR_EOS };

enum StreamEvent { SE_OPEN = 1, SE_READ = 2, SE_WRITE = 4, SE_CLOSE = 8 };

class StreamInterface {
public:
    // (stream, a set of StreamEvent bits, error)
    using EventHandler = std::function<void(StreamInterface*, int, int)>;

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

    void SetEventHandler(EventHandler handler) { m_handler = std::move(handler); }

protected:
    StreamInterface() = default;
    void RaiseEvent(int events, int error) {
        if (m_handler)
            m_handler(this, events, error);
    }

private:
    EventHandler m_handler;
};

}  // namespace p2p
