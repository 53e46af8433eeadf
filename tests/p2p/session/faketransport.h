// A transport for session tests: channels that find each other through
// the candidates the sessions carry, and streams that move bytes in
// memory. Every event is posted to the thread's queue, as a real
// transport's come from its sockets and timers.
#pragma once

#include "p2p/base/messagehandler.h"
#include "p2p/base/stream.h"
#include "p2p/transport/transportchannel.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace p2p {
class Thread;
class XmlElement;
}  // namespace p2p

class FakeChannel;

// One end of an in-memory stream; its channel owns it.
class FakeStream : public p2p::StreamInterface, public p2p::MessageHandler {
public:
    static constexpr size_t kBuffer = 8192;  // less than a pump's chunk, so writes block

    FakeStream(FakeChannel* channel, uint32_t local, uint32_t remote);
    ~FakeStream() override;

    p2p::StreamState GetState() const override;
    p2p::StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
    p2p::StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
    void Close() override;

    uint32_t local() const { return m_local; }
    uint32_t remote() const { return m_remote; }
    void Link(FakeStream* peer);
    size_t bytes_written() const { return m_written; }

private:
    enum { MSG_EVENT = 1 };
    void OnMessage(p2p::Message* msg) override;
    void Post(int events, int error);
    void OnPeerData();
    void OnPeerDrained();
    void OnPeerFin();
    void OnPeerGone();
    void CheckTerminated();

    FakeChannel* m_channel;
    FakeStream* m_peer = nullptr;
    uint32_t m_local, m_remote;
    bool m_open = false;
    bool m_closed = false;   // Close was called here
    bool m_peerFin = false;
    bool m_eosRaised = false;
    bool m_readBlocked = false;
    bool m_writeBlocked = false;
    bool m_terminated = false;
    int m_error = 0;
    size_t m_written = 0;
    std::deque<uint8_t> m_in;
};

// What the tests can change about the network.
struct FakeNetwork {
    bool refuseChannels = false;  // the factory makes none
    bool neverWritable = false;   // candidates never meet
    std::map<int, FakeChannel*> byPort;
    int nextPort = 40000;
    std::vector<FakeChannel*> channels;
};

class FakeChannel : public p2p::TransportChannel, public p2p::MessageHandler {
public:
    FakeChannel(FakeNetwork* network, p2p::Thread* thread, const std::string& sid, bool controlling);
    ~FakeChannel() override;

    void Connect() override;
    void OnRemoteCandidates(const std::vector<const p2p::XmlElement*>& candidates) override;
    bool writable() const override { return m_writable; }
    p2p::StreamInterface* CreateStream(uint32_t localConversation, uint32_t remoteConversation) override;

    p2p::Thread* thread() const { return m_thread; }
    FakeStream* stream() const { return m_stream.get(); }
    FakeChannel* peer() const { return m_peer; }
    int port() const { return m_port; }
    bool connected() const { return m_connected; }
    size_t remote_candidates() const { return m_remoteCandidates; }
    void Fail(int error);  // posts SignalFailed

    // From its stream.
    void PostTerminated(int error);
    void OnPeerGone();

private:
    enum { MSG_GATHER = 1, MSG_WRITABLE, MSG_FAILED, MSG_TERMINATED };
    void OnMessage(p2p::Message* msg) override;
    void TryLinkStreams();

    FakeNetwork* m_network;
    p2p::Thread* m_thread;
    int m_port;
    bool m_connected = false;
    bool m_writable = false;
    size_t m_remoteCandidates = 0;
    FakeChannel* m_peer = nullptr;
    std::unique_ptr<FakeStream> m_stream;
};

class FakeTransportFactory : public p2p::TransportFactory {
public:
    FakeTransportFactory(FakeNetwork* network, p2p::Thread* thread) : m_network(network), m_thread(thread) {}
    p2p::TransportChannel* CreateChannel(const std::string& sessionId, bool controlling) override;

private:
    FakeNetwork* m_network;
    p2p::Thread* m_thread;
};
