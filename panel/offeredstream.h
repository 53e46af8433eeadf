// COfferedStream: an accepted tunnel's stream on its way to a received
// item, which tells the panel afterwards whether the item took it.
//
// The panel hands this stream, not the engine's, to the factory chain. An
// item takes a stream by listening to its events (the file pump connects
// to SignalEvent as it takes one over), and deletes it when it is done. So
// once the chain has returned, exactly one of three holds:
//   - the item took the stream and still holds it: SignalEvent has a
//     receiver (Taken);
//   - something took it and deleted it already: the guard from Alive reads
//     dead;
//   - nobody took it (a text or link read from a tunnel description, a
//     picture or file whose receiving file could not be made): the panel
//     closes and deletes it, so that the sender's transfer ends.
//
// Everything else is passed through: calls go to the engine's stream,
// which this object owns and deletes with itself, and its events are
// raised again as this stream's own, with this stream as their sender. A
// receiver may delete this stream from within an event. One thread, like
// the rest of the library.
#pragma once

#include <memory>

#include "p2p/base/liveness.h"
#include "p2p/base/sigslot.h"
#include "p2p/base/stream.h"

class COfferedStream : public p2p::StreamInterface, public p2p::has_slots<> {
public:
    // Takes over `inner`, which must not be NULL.
    explicit COfferedStream(p2p::StreamInterface* inner);
    ~COfferedStream() override;

    // Whether an item listens to this stream's events.
    bool Taken() const { return !SignalEvent.is_empty(); }
    // Reads dead once this stream is deleted.
    p2p::LivenessGuard Alive() const { return p2p::LivenessGuard(m_liveness); }

    // *** StreamInterface methods ***
    p2p::StreamState GetState() const override;
    p2p::StreamResult Read(void* buffer, size_t bufferLen, size_t* read, int* error) override;
    p2p::StreamResult Write(const void* data, size_t dataLen, size_t* written, int* error) override;
    void Close() override;

private:
    void OnInnerEvent(p2p::StreamInterface* stream, int events, int error);

    std::unique_ptr<p2p::StreamInterface> m_pInner;
    p2p::LivenessToken m_liveness;
};
