#include "tests/p2p/channel/streamtransfer.h"

#include <algorithm>

CStreamTransfer::CStreamTransfer(p2p::StreamInterface* stream, uint64_t toSend, uint64_t expected, uint8_t seed,
                                 uint8_t peerSeed)
    : m_stream(stream), m_toSend(toSend), m_expected(expected), m_seed(seed), m_peerSeed(peerSeed),
      m_buffer(65536) {
    m_stream->SignalEvent.connect(this, &CStreamTransfer::OnEvent);
    TryWrite();
}

void CStreamTransfer::OnEvent(p2p::StreamInterface* /*stream*/, int events, int error) {
    if (events & p2p::SE_OPEN) opened = true;
    if (events & p2p::SE_READ) ReadAll();
    if (events & (p2p::SE_OPEN | p2p::SE_WRITE)) TryWrite();
    if (events & p2p::SE_CLOSE) {
        ReadAll();
        closed = true;
        closeError = error;
    }
    MaybeClose();
}

void CStreamTransfer::TryWrite() {
    while (sent < m_toSend) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(m_buffer.size(), m_toSend - sent));
        for (size_t i = 0; i < chunk; ++i) m_buffer[i] = PatternByte(m_seed, sent + i);
        size_t written = 0;
        int error = 0;
        const p2p::StreamResult result = m_stream->Write(m_buffer.data(), chunk, &written, &error);
        if (result == p2p::SR_BLOCK) return;
        if (result != p2p::SR_SUCCESS) {
            writeFailed = true;
            return;
        }
        sent += written;
    }
}

void CStreamTransfer::MaybeClose() {
    if (m_closedLocal || sent < m_toSend || (received < m_expected && !eos && !closed)) return;
    m_closedLocal = true;
    m_stream->Close();
}

void CStreamTransfer::ReadAll() {
    for (;;) {
        size_t read = 0;
        int error = 0;
        const p2p::StreamResult result = m_stream->Read(m_buffer.data(), m_buffer.size(), &read, &error);
        if (result == p2p::SR_EOS) eos = true;
        if (result != p2p::SR_SUCCESS) return;
        for (size_t i = 0; i < read; ++i)
            if (m_buffer[i] != PatternByte(m_peerSeed, received + i)) corrupt = true;
        received += read;
    }
}
