#include "panel/offeredstream.h"

COfferedStream::COfferedStream(p2p::StreamInterface* inner) : m_pInner(inner) {
    m_pInner->SignalEvent.connect(this, &COfferedStream::OnInnerEvent);
}

COfferedStream::~COfferedStream() {
    m_liveness.End();
    m_pInner->SignalEvent.disconnect(this);
}

p2p::StreamState COfferedStream::GetState() const {
    return m_pInner->GetState();
}

p2p::StreamResult COfferedStream::Read(void* buffer, size_t bufferLen, size_t* read, int* error) {
    return m_pInner->Read(buffer, bufferLen, read, error);
}

p2p::StreamResult COfferedStream::Write(const void* data, size_t dataLen, size_t* written, int* error) {
    return m_pInner->Write(data, dataLen, written, error);
}

void COfferedStream::Close() {
    m_pInner->Close();
}

void COfferedStream::OnInnerEvent(p2p::StreamInterface* /*stream*/, int events, int error) {
    SignalEvent(this, events, error);  // may delete this
}
