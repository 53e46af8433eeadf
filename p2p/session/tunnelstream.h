// TunnelStream: the stream that the tunnel session client hands out, for
// one tunnel. It belongs to its holder; its tunnel session feeds it.
//
// Until the session is accepted and its path writable it is opening:
// Read and Write answer SR_BLOCK. Then it carries the transport's stream:
// that stream's SE_OPEN comes with SE_READ and SE_WRITE, so that a reader
// or writer waiting on an edge starts at once; its other events pass
// through. An ending session (rejected, terminated, timed out, the
// transport failed) raises SE_CLOSE with its error, unless the holder has
// closed the stream or already saw SE_CLOSE; a graceful close that the
// transport's stream could not finish is still told, with its error. A
// tunnel that ended before its stream was handed out (its first message
// could not be sent) raises that SE_CLOSE from the queue, once the holder
// has had a chance to listen.
//
// Close is graceful once the transport's stream exists; before, it
// cancels the tunnel. Deleting a closed stream lets the flush finish;
// deleting one that is not closed aborts the tunnel. After the engine is
// gone every call answers an error and no event comes any more, except
// that bytes which had arrived before a graceful end can still be read.
#pragma once

#include "p2p/base/messagehandler.h"
#include "p2p/base/sigslot.h"
#include "p2p/base/stream.h"

#include <string>

namespace p2p {

class TunnelSession;

class TunnelStream : public StreamInterface, public MessageHandler, public has_slots<> {
public:
    explicit TunnelStream(TunnelSession* owner);
    ~TunnelStream() override;

    // *** StreamInterface methods ***
    StreamState GetState() const override;
    StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
    StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
    void Close() override;

    // *** For the tunnel session ***
    // The transport's stream, which the session's channel owns.
    void Attach(StreamInterface* inner);
    // The transport's stream ended for good. After a graceful end, what
    // the holder has not read yet is kept here, since the transport's
    // stream goes with the session.
    void OnInnerTerminated(int error);
    // The tunnel ended; may delete this stream (through its holder).
    void Fail(int error);
    // The tunnel session client hands the stream to its holder now.
    void OnHandedOut();
    // The tunnel session goes away: no events from here on.
    void Detach();

private:
    enum { MSG_EVENT = 1, MSG_FAILED };
    void OnMessage(Message* msg) override;
    void PostEvent(int events);
    void OnInnerEvent(StreamInterface* stream, int events, int error);
    void DropInner();
    StreamResult Ended(int* error) const;

    TunnelSession* m_owner;           // NULL once detached
    StreamInterface* m_inner = nullptr;
    bool m_handedOut = false;
    bool m_closedByHolder = false;
    bool m_ended = false;             // SE_CLOSE raised, or due and not wanted
    int m_error = 0;
    bool m_drained = false;           // the inner stream ended gracefully; m_rest holds the rest
    std::string m_rest;
};

}  // namespace p2p
