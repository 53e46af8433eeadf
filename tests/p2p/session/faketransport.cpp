#include "tests/p2p/session/faketransport.h"

#include "p2p/base/messagedata.h"
#include "p2p/base/thread.h"
#include "p2p/session/sessionconstants.h"
#include "p2p/xml/xmlelement.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace p2p;

namespace {

using EventData = TypedMessageData<std::pair<int, int>>;
using ErrorData = TypedMessageData<int>;

std::unique_ptr<XmlElement> MakeCandidate(int port) {
    auto candidate = std::make_unique<XmlElement>(QN_CANDIDATE);
    const char* const attrs[][2] = {
        {"protocol", "udp"}, {"address", "127.0.0.1"}, {"type", "host"}, {"priority", "2130706431"},
        {"ufrag", "Q8fZ2kLm"}, {"password", "k9Vd3xY0pLq2sW8eR4tU6iOa"}, {"generation", "0"}, {"network", "net0"},
    };
    for (const auto& attr : attrs) candidate->SetAttr(QName("", attr[0]), attr[1]);
    candidate->SetAttr(QName("", "port"), std::to_string(port));
    return candidate;
}

}  // namespace

// *** FakeStream ***

FakeStream::FakeStream(FakeChannel* channel, uint32_t local, uint32_t remote)
    : m_channel(channel), m_local(local), m_remote(remote) {}

FakeStream::~FakeStream() {
    if (m_peer) {
        FakeStream* peer = m_peer;
        m_peer = nullptr;
        peer->OnPeerGone();
    }
}

void FakeStream::Link(FakeStream* peer) {
    m_peer = peer;
    peer->m_peer = this;
    m_open = peer->m_open = true;
    Post(SE_OPEN | SE_WRITE, 0);
    peer->Post(SE_OPEN | SE_WRITE, 0);
}

StreamState FakeStream::GetState() const {
    if (m_terminated && m_error) return SS_CLOSED;
    return m_open ? SS_OPEN : SS_OPENING;
}

StreamResult FakeStream::Write(const void* data, size_t data_len, size_t* written, int* error) {
    if (!m_open) return SR_BLOCK;
    if (m_closed || !m_peer || m_error) {
        if (error) *error = m_closed ? kErrorShutdown : m_error;
        return SR_ERROR;
    }
    const size_t room = kBuffer - m_peer->m_in.size();
    if (room == 0) {
        m_writeBlocked = true;
        return SR_BLOCK;
    }
    const size_t n = std::min(room, data_len);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_peer->m_in.insert(m_peer->m_in.end(), bytes, bytes + n);
    m_written += n;
    if (written) *written = n;
    m_peer->OnPeerData();
    return SR_SUCCESS;
}

StreamResult FakeStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
    if (!m_open) return SR_BLOCK;
    if (m_in.empty()) {
        if (m_peerFin) return SR_EOS;
        if (m_error) {
            if (error) *error = m_error;
            return SR_ERROR;
        }
        m_readBlocked = true;
        return SR_BLOCK;
    }
    const size_t n = std::min(buffer_len, m_in.size());
    std::copy(m_in.begin(), m_in.begin() + n, static_cast<uint8_t*>(buffer));
    m_in.erase(m_in.begin(), m_in.begin() + n);
    if (read) *read = n;
    if (m_peer) m_peer->OnPeerDrained();
    if (m_in.empty() && m_peerFin && !m_eosRaised) {
        m_eosRaised = true;
        Post(SE_CLOSE, 0);
    }
    return SR_SUCCESS;
}

void FakeStream::Close() {
    if (m_closed) return;
    m_closed = true;
    if (m_peer) m_peer->OnPeerFin();
    CheckTerminated();
}

void FakeStream::OnPeerData() {
    if (!m_readBlocked) return;
    m_readBlocked = false;
    Post(SE_READ, 0);
}

void FakeStream::OnPeerDrained() {
    if (!m_writeBlocked) return;
    m_writeBlocked = false;
    Post(SE_WRITE, 0);
}

void FakeStream::OnPeerFin() {
    m_peerFin = true;
    if (m_in.empty() && !m_eosRaised) {
        m_eosRaised = true;
        Post(SE_CLOSE, 0);
    }
    CheckTerminated();
}

void FakeStream::OnPeerGone() {
    m_peer = nullptr;
    if (m_terminated) return;
    m_terminated = true;
    m_error = kErrorReset;
    if (!m_eosRaised) Post(SE_CLOSE, m_error);
    m_channel->PostTerminated(m_error);
}

void FakeStream::CheckTerminated() {
    if (!m_closed || !m_peerFin || m_terminated) return;
    m_terminated = true;
    m_channel->PostTerminated(0);
}

void FakeStream::Post(int events, int error) {
    m_channel->thread()->Post(this, MSG_EVENT, new EventData({events, error}));
}

void FakeStream::OnMessage(Message* msg) {
    const auto& data = static_cast<EventData*>(msg->pdata.get())->data();
    SignalEvent(this, data.first, data.second);
}

// *** FakeChannel ***

FakeChannel::FakeChannel(FakeNetwork* network, Thread* thread, const std::string& /*sid*/, bool /*controlling*/)
    : m_network(network), m_thread(thread), m_port(network->nextPort++) {
    m_network->byPort[m_port] = this;
    m_network->channels.push_back(this);
}

FakeChannel::~FakeChannel() {
    m_network->byPort.erase(m_port);
    auto& channels = m_network->channels;
    channels.erase(std::remove(channels.begin(), channels.end(), this), channels.end());
    for (FakeChannel* other : channels)
        if (other->m_peer == this) other->m_peer = nullptr;
    m_stream.reset();
}

void FakeChannel::Connect() {
    m_connected = true;
    m_thread->Post(this, MSG_GATHER);
}

void FakeChannel::OnRemoteCandidates(const std::vector<const XmlElement*>& candidates) {
    for (const XmlElement* candidate : candidates) {
        if (candidate->Name() != QN_CANDIDATE) continue;
        ++m_remoteCandidates;
        auto it = m_network->byPort.find(std::atoi(candidate->Attr(QName("", "port")).c_str()));
        if (it != m_network->byPort.end() && it->second != this) m_peer = it->second;
    }
    // Writable once each side has heard of the other.
    if (m_peer && m_peer->m_peer == this && !m_network->neverWritable) {
        m_thread->Post(this, MSG_WRITABLE);
        m_thread->Post(m_peer, MSG_WRITABLE);
    }
}

StreamInterface* FakeChannel::CreateStream(uint32_t localConversation, uint32_t remoteConversation) {
    if (!m_writable || m_stream) return nullptr;
    m_stream = std::make_unique<FakeStream>(this, localConversation, remoteConversation);
    TryLinkStreams();
    return m_stream.get();
}

void FakeChannel::TryLinkStreams() {
    if (!m_peer || !m_peer->m_stream || !m_stream) return;
    FakeStream* mine = m_stream.get();
    FakeStream* theirs = m_peer->m_stream.get();
    // Segments carry both ids: a stream only meets the one it was told of.
    if (mine->local() == theirs->remote() && mine->remote() == theirs->local()) mine->Link(theirs);
}

void FakeChannel::Fail(int error) {
    m_thread->Post(this, MSG_FAILED, new ErrorData(error));
}

void FakeChannel::PostTerminated(int error) {
    m_thread->Post(this, MSG_TERMINATED, new ErrorData(error));
}

void FakeChannel::OnMessage(Message* msg) {
    switch (msg->message_id) {
    case MSG_GATHER: {
        std::unique_ptr<XmlElement> candidate = MakeCandidate(m_port);
        std::vector<const XmlElement*> list{candidate.get()};
        SignalCandidatesReady(this, list);
        break;
    }
    case MSG_WRITABLE:
        if (!m_writable) {
            m_writable = true;
            SignalWritable(this);
        }
        break;
    case MSG_FAILED:
        SignalFailed(this, static_cast<ErrorData*>(msg->pdata.get())->data());
        break;
    case MSG_TERMINATED:
        SignalStreamTerminated(this, static_cast<ErrorData*>(msg->pdata.get())->data());
        break;
    }
}

TransportChannel* FakeTransportFactory::CreateChannel(const std::string& sessionId, bool controlling) {
    if (m_network->refuseChannels) return nullptr;
    return new FakeChannel(m_network, m_thread, sessionId, controlling);
}
