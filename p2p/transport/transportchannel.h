// What the session layer needs of a transport: one channel per session
// that gathers local candidates, takes the peer's, finds a writable path
// and then carries one reliable stream over it. It lives here, below the
// session layer, so that the transport implements it (P2PTransportChannel,
// made by BasicPortAllocator) without knowing of sessions.
//
// The session starts the channel (Connect) once, hands it the remote
// candidates of every "candidates" message, sends whatever it raises in
// SignalCandidatesReady, and makes the stream with both conversation ids
// once SignalWritable came and the session is accepted. The stream ends
// with SignalStreamTerminated; a channel that can find no path, or loses
// it, raises SignalFailed. Candidates are `candidate` elements in
// NS_TRANSPORT (docs/protocol.md, "Candidates"); the channel checks every
// attribute of the remote ones and skips what it refuses.
//
// Every signal is raised from the channel's own events (a posted message,
// a socket, a timer), never from inside a call the session made. The
// session never destroys a channel from inside one of its signals, and a
// channel outlives the stream it made.
#pragma once

#include "p2p/base/sigslot.h"
#include "p2p/base/stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace p2p {

class XmlElement;

class TransportChannel {
public:
    TransportChannel() = default;
    TransportChannel(const TransportChannel&) = delete;
    TransportChannel& operator=(const TransportChannel&) = delete;
    // Closes the sockets and destroys the stream, which resets a
    // connection that has not ended.
    virtual ~TransportChannel() = default;

    // Starts gathering local candidates and checking pairs as remote
    // candidates come. Called once.
    virtual void Connect() = 0;

    // The remote candidates of one message; the elements stay the caller's
    // and are valid only during the call.
    virtual void OnRemoteCandidates(const std::vector<const XmlElement*>& candidates) = 0;

    virtual bool writable() const = 0;

    // The reliable stream over the selected path, with this side's
    // conversation id and the peer's. The channel owns the stream and
    // keeps it until the channel is destroyed. NULL before the path is
    // writable, or when a stream was already made.
    virtual StreamInterface* CreateStream(uint32_t localConversation, uint32_t remoteConversation) = 0;

    // New local candidates to send to the peer; the elements stay the
    // channel's and are valid only during the signal.
    signal2<TransportChannel*, const std::vector<const XmlElement*>&> SignalCandidatesReady;
    // A path is writable: CreateStream may be called.
    signal1<TransportChannel*> SignalWritable;
    // No path was found, or the selected one was lost, with a WinSock
    // error code.
    signal2<TransportChannel*, int> SignalFailed;
    // The stream has ended for good: 0 once both sides closed it and
    // everything was acknowledged, an error code otherwise.
    signal2<TransportChannel*, int> SignalStreamTerminated;
};

class TransportFactory {
public:
    virtual ~TransportFactory() = default;
    // A new channel for the session with that id; the caller owns it.
    // `controlling` is true on the initiator's side. NULL when no channel
    // can be made.
    virtual TransportChannel* CreateChannel(const std::string& sessionId, bool controlling) = 0;
};

}  // namespace p2p
