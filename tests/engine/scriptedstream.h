// A stream that answers Read and Write from a script, for driving a pump
// without a network. Each call takes the next step of its script; with no
// step left it blocks. Events are raised by the test through Fire.
#pragma once

#include "p2p/base/stream.h"

#include <cstddef>
#include <deque>
#include <vector>

struct StreamStep {
    enum Kind { Accept, Deliver, Block, Error, Eos };
    Kind kind;
    size_t count = 0;          // Accept: bytes at most
    std::vector<char> bytes;   // Deliver: handed out over as many Reads as it takes
    int error = 0;             // Error: the code that the call reports

    static StreamStep AcceptUpTo(size_t n) { return {Accept, n, {}, 0}; }
    static StreamStep DeliverBytes(std::vector<char> data) { return {Deliver, 0, std::move(data), 0}; }
    static StreamStep Blocked() { return {Block, 0, {}, 0}; }
    static StreamStep Failed(int code) { return {Error, 0, {}, code}; }
    static StreamStep Ended() { return {Eos, 0, {}, 0}; }
};

class CScriptedStream : public p2p::StreamInterface {
public:
    // `deleted`, when given, is set once the stream is destroyed.
    explicit CScriptedStream(bool* deleted = nullptr) : m_deleted(deleted) {}
    ~CScriptedStream() override;

    p2p::StreamState GetState() const override { return m_closes ? p2p::SS_CLOSED : p2p::SS_OPEN; }
    p2p::StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
    p2p::StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
    void Close() override { ++m_closes; }

    // Raises SignalEvent; the stream may be gone when it returns.
    void Fire(int events, int error = 0) { SignalEvent(this, events, error); }

    std::deque<StreamStep> m_reads;
    std::deque<StreamStep> m_writes;
    std::vector<char> m_accepted;  // every byte that Write took, in order
    int m_readCalls = 0;
    int m_writeCalls = 0;
    size_t m_largestRequest = 0;   // the largest buffer_len or data_len asked for
    int m_closes = 0;

private:
    bool* m_deleted;
};
