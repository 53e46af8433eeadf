#include "tests/engine/scriptedstream.h"

#include <algorithm>
#include <cstring>

CScriptedStream::~CScriptedStream() {
    if (m_deleted) *m_deleted = true;
}

p2p::StreamResult CScriptedStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
    ++m_readCalls;
    m_largestRequest = std::max(m_largestRequest, buffer_len);
    if (m_reads.empty()) return p2p::SR_BLOCK;
    StreamStep& step = m_reads.front();
    switch (step.kind) {
    case StreamStep::Deliver: {
        const size_t n = std::min(buffer_len, step.bytes.size());
        std::memcpy(buffer, step.bytes.data(), n);
        step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        if (step.bytes.empty()) m_reads.pop_front();
        if (read) *read = n;
        return p2p::SR_SUCCESS;
    }
    case StreamStep::Error:
        if (error) *error = step.error;
        m_reads.pop_front();
        return p2p::SR_ERROR;
    case StreamStep::Eos:
        m_reads.pop_front();
        return p2p::SR_EOS;
    default:
        m_reads.pop_front();
        return p2p::SR_BLOCK;
    }
}

p2p::StreamResult CScriptedStream::Write(const void* data, size_t data_len, size_t* written, int* error) {
    ++m_writeCalls;
    m_largestRequest = std::max(m_largestRequest, data_len);
    if (m_writes.empty()) return p2p::SR_BLOCK;
    const StreamStep step = m_writes.front();
    m_writes.pop_front();
    switch (step.kind) {
    case StreamStep::Accept: {
        const size_t n = std::min(step.count, data_len);
        const char* bytes = static_cast<const char*>(data);
        m_accepted.insert(m_accepted.end(), bytes, bytes + n);
        if (written) *written = n;
        return p2p::SR_SUCCESS;
    }
    case StreamStep::Error:
        if (error) *error = step.error;
        return p2p::SR_ERROR;
    case StreamStep::Eos:
        return p2p::SR_EOS;
    default:
        return p2p::SR_BLOCK;
    }
}
