#include "p2p/session/tunnelstream.h"

#include "p2p/base/thread.h"
#include "p2p/session/sessionconstants.h"
#include "p2p/session/tunnelsession.h"

namespace p2p {

TunnelStream::TunnelStream(TunnelSession* owner) : m_owner(owner) {}

TunnelStream::~TunnelStream() {
    TunnelSession* owner = m_owner;
    const bool flushing = m_closedByHolder && m_inner;
    DropInner();
    m_owner = nullptr;
    if (owner) owner->OnStreamDeleted(flushing);
}

StreamState TunnelStream::GetState() const {
    if (m_inner) return m_inner->GetState();
    if (m_drained) return m_rest.empty() ? SS_CLOSED : SS_OPEN;
    return m_ended || !m_owner ? SS_CLOSED : SS_OPENING;
}

StreamResult TunnelStream::Ended(int* error) const {
    if (error) *error = m_error ? m_error : kErrorAborted;
    return SR_ERROR;
}

StreamResult TunnelStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
    if (m_inner) return m_inner->Read(buffer, buffer_len, read, error);
    if (m_drained) {
        if (m_rest.empty() || !buffer_len) return m_rest.empty() ? SR_EOS : SR_BLOCK;
        const size_t n = m_rest.size() < buffer_len ? m_rest.size() : buffer_len;
        m_rest.copy(static_cast<char*>(buffer), n);
        m_rest.erase(0, n);
        if (read) *read = n;
        // The end comes once the last byte was read, as from the transport.
        if (m_rest.empty() && !m_ended) PostEvent(SE_CLOSE);
        return SR_SUCCESS;
    }
    if (m_ended && m_error == 0 && !m_closedByHolder) return SR_EOS;
    if (m_ended || !m_owner) return Ended(error);
    return SR_BLOCK;
}

StreamResult TunnelStream::Write(const void* data, size_t data_len, size_t* written, int* error) {
    if (m_inner) return m_inner->Write(data, data_len, written, error);
    if (m_ended || m_drained || !m_owner || m_closedByHolder) return Ended(error);
    return SR_BLOCK;
}

void TunnelStream::Close() {
    if (m_closedByHolder) return;
    m_closedByHolder = true;
    if (m_inner) {
        m_inner->Close();
        return;
    }
    if (m_ended || !m_owner) return;
    // Nothing could have been written yet: closing now cancels the tunnel.
    m_ended = true;
    m_error = kErrorAborted;
    m_owner->OnStreamCancelled();
}

void TunnelStream::Attach(StreamInterface* inner) {
    if (m_inner || m_ended || !inner) return;
    m_inner = inner;
    m_inner->SignalEvent.connect(this, &TunnelStream::OnInnerEvent);
}

void TunnelStream::OnInnerTerminated(int error) {
    if (error || !m_inner) return;
    char buffer[4096];
    size_t read = 0;
    while (m_inner->Read(buffer, sizeof(buffer), &read, nullptr) == SR_SUCCESS) m_rest.append(buffer, read);
    DropInner();
    m_drained = true;
    if (!m_ended) PostEvent(m_rest.empty() ? SE_CLOSE : SE_READ);
}

void TunnelStream::PostEvent(int events) {
    if (Thread* thread = Thread::Current()) thread->Post(this, MSG_EVENT, new TypedMessageData<int>(events));
}

void TunnelStream::OnMessage(Message* msg) {
    if (msg->message_id == MSG_FAILED) {
        if (!m_closedByHolder) SignalEvent(this, SE_CLOSE, m_error);  // may delete this
        return;
    }
    const int events = static_cast<TypedMessageData<int>*>(msg->pdata.get())->data();
    if (events & SE_CLOSE) {
        if (m_ended) return;
        m_ended = true;
        m_error = 0;
    }
    SignalEvent(this, events, 0);  // may delete this
}

void TunnelStream::Fail(int error) {
    DropInner();
    if (m_drained) return;  // ends gracefully, once the rest is read
    if (m_ended) return;
    m_ended = true;
    m_error = error;
    if (m_handedOut && !m_closedByHolder) SignalEvent(this, SE_CLOSE, error);
}

void TunnelStream::OnHandedOut() {
    m_handedOut = true;
    if (!m_ended || m_drained) return;
    if (Thread* thread = Thread::Current()) thread->Post(this, MSG_FAILED);
}

void TunnelStream::Detach() {
    DropInner();
    m_owner = nullptr;
    if (!m_ended && !m_drained) {
        m_ended = true;
        m_error = kErrorAborted;
    }
}

void TunnelStream::DropInner() {
    if (!m_inner) return;
    m_inner->SignalEvent.disconnect(this);
    m_inner = nullptr;
}

void TunnelStream::OnInnerEvent(StreamInterface* /*stream*/, int events, int error) {
    if (events & SE_OPEN) events |= SE_READ | SE_WRITE;
    if (events & SE_CLOSE) {
        if (m_ended) events &= ~SE_CLOSE;
        m_ended = true;
        m_error = error;
    }
    if (events) SignalEvent(this, events, error);  // may delete this
}

}  // namespace p2p
