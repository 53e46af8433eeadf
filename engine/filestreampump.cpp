#include "engine/filestreampump.h"

#include "resources/resource.h"
#include "support/resourcestring.h"

#include <cstring>

using p2p::StreamInterface;
using p2p::StreamResult;

namespace {

constexpr DWORD kChunk = 16384;
constexpr UINT32 kSampleSpacing = 500;  // ms between rate samples, at least
// The stream closed before the announced size was done.
constexpr int kIncomplete = 1;

// A failure must never read as success, even when the system gives no code.
int ErrorOr(DWORD error, DWORD fallback) {
    return static_cast<int>(error != 0 ? error : fallback);
}

// What a failed Read or Write ends the transfer with: the stream's own code,
// or, when it has none (SR_EOS), a broken pipe.
int StreamFailure(StreamResult result, int error) {
    return result == p2p::SR_ERROR && error != 0 ? error : ERROR_BROKEN_PIPE;
}

}  // namespace

// One per stream event in progress. A notification may delete the pump or
// start another transfer; the frame tells the event to stop touching it.
class CFileStreamPump::CEventFrame {
public:
    explicit CEventFrame(CFileStreamPump* pump)
        : m_pump(pump), m_alive(pump->m_liveness), m_transfer(pump->m_nTransfer) {}

    bool Interrupted() const { return !m_alive || m_pump->m_nTransfer != m_transfer; }

    CFileStreamPump* m_pump;
    p2p::LivenessGuard m_alive;
    UINT32 m_transfer;
};

CFileStreamPump::CFileStreamPump()
    : m_mode(ModeIdle),
      m_hFile(INVALID_HANDLE_VALUE),
      m_nTotal(0),
      m_pStream(nullptr),
      m_nDone(0),
      m_ticks{},
      m_positions{},
      m_nRate(0),
      m_pClock(nullptr),
      m_nTransfer(0) {}

CFileStreamPump::~CFileStreamPump() {
    m_liveness.End();
    Reset(nullptr);
}

bool CFileStreamPump::StartReceive(const CString& path, StreamInterface* stream) {
    return Start(path, stream, ModeReceiving);
}

bool CFileStreamPump::StartSend(const CString& path, StreamInterface* stream) {
    return Start(path, stream, ModeSending);
}

void CFileStreamPump::Close() {
    m_mode = ModeIdle;
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    if (m_pStream) m_pStream->Close();
}

CString CFileStreamPump::StatusText(TransferStatus status) const {
    switch (status) {
    case StatusStarting:
        return LoadResourceString(IDS_STATUS_STARTING);
    case StatusCancelled:
        return LoadResourceString(IDS_STATUS_CANCELLED);
    case StatusFinished:
        return LoadResourceString(IDS_STATUS_FINISHED);
    case StatusError:
        return LoadResourceString(IDS_STATUS_ERROR);
    case StatusProgress: {
        CString text(L" (");
        if (m_nTotal != 0) {
            const int perMille = MulDiv(static_cast<int>(m_nDone), 1000, static_cast<int>(m_nTotal));
            CString percent;
            percent.FormatMessage(m_mode == ModeReceiving ? IDS_PROGRESS_RECEIVED : IDS_PROGRESS_SENT,
                                  perMille / 10, perMille % 10);
            text += percent;
        }
        if (m_nRate != 0) {
            CString rate;
            rate.FormatMessage(IDS_PROGRESS_RATE, m_nRate / 10, m_nRate % 10);
            text += rate;
        }
        text += L')';
        return text;
    }
    default:
        return CString();
    }
}

void CFileStreamPump::SetClock(p2p::Clock* clock) {
    m_pClock = clock;
}

void CFileStreamPump::OnStreamEvent(StreamInterface* stream, int events, int /*error*/) {
    // A stream cut off by a restart, or events after the end, change nothing.
    if (stream != m_pStream || m_mode == ModeIdle) return;
    CEventFrame frame(this);
    if (m_mode == ModeSending && (events & p2p::SE_WRITE)) {
        SendChunks();
    } else if (m_mode == ModeReceiving && (events & p2p::SE_READ)) {
        ReceiveChunks();
    } else {
        if (events & p2p::SE_CLOSE) EndOnClose();
        return;
    }
    if (frame.Interrupted()) return;
    SampleRate();
    if (frame.Interrupted()) return;
    // A close that came with the data ends what the data left running.
    if ((events & p2p::SE_CLOSE) && m_mode != ModeIdle) EndOnClose();
}

bool CFileStreamPump::Start(const CString& path, StreamInterface* stream, PumpMode mode) {
    if (!stream) return false;
    Reset(stream);
    if (!OpenFile(path, mode)) return false;

    m_pStream = stream;
    m_pStream->SignalEvent.connect(this, &CFileStreamPump::OnStreamEvent);
    m_mode = mode;
    m_nRate = 0;
    m_nDone = 0;
    const UINT32 now = Now();
    for (int i = 0; i < kSamples; ++i) {
        m_positions[i] = 0;
        m_ticks[i] = now;
    }
    return true;
}

// Cuts off the transfer without a notification. The held stream is closed
// and deleted, unless it is `next`, the one the caller starts again with.
void CFileStreamPump::Reset(StreamInterface* next) {
    ++m_nTransfer;
    m_mode = ModeIdle;
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    if (m_pStream) {
        m_pStream->SignalEvent.disconnect(this);
        if (m_pStream != next) {
            m_pStream->Close();
            delete m_pStream;
        }
        m_pStream = nullptr;
    }
}

bool CFileStreamPump::OpenFile(const CString& path, PumpMode mode) {
    const bool receiving = mode == ModeReceiving;
    m_hFile = CreateFileW(path, receiving ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, nullptr,
                          receiving ? CREATE_ALWAYS : OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
    return m_hFile != INVALID_HANDLE_VALUE;
}

// Drains the file into the stream until the stream would block. Sends
// exactly m_nTotal bytes: a file that changed size since it was described
// ends the send in an error rather than in a broken copy at the friend's.
void CFileStreamPump::SendChunks() {
    BYTE buffer[kChunk];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(m_hFile, buffer, kChunk, &read, nullptr)) {
            End(ErrorOr(GetLastError(), ERROR_READ_FAULT));
            return;
        }
        if (read == 0) {
            End(m_nDone == m_nTotal ? 0 : ERROR_HANDLE_EOF);
            return;
        }
        if (read > m_nTotal - m_nDone) {
            End(ERROR_INVALID_DATA);
            return;
        }

        size_t written = 0;
        int error = 0;
        const StreamResult result = m_pStream->Write(buffer, read, &written, &error);
        if (result == p2p::SR_BLOCK) {
            written = 0;
        } else if (result != p2p::SR_SUCCESS) {
            End(StreamFailure(result, error));
            return;
        }
        // What the stream did not take goes out with the next chunk.
        const LONG back = static_cast<LONG>(written) - static_cast<LONG>(read);
        const DWORD position = SetFilePointer(m_hFile, back, nullptr, FILE_CURRENT);
        if (position == INVALID_SET_FILE_POINTER) {
            End(ErrorOr(GetLastError(), ERROR_SEEK));
            return;
        }
        m_nDone = position;
        if (result == p2p::SR_BLOCK) return;
    }
}

// Drains the stream into the file until the stream would block. Never
// writes past m_nTotal: a friend who sends more than described gets an
// error, not a bigger file.
void CFileStreamPump::ReceiveChunks() {
    BYTE buffer[kChunk];
    for (;;) {
        size_t read = 0;
        int error = 0;
        const StreamResult result = m_pStream->Read(buffer, kChunk, &read, &error);
        if (result == p2p::SR_BLOCK) return;
        if (result == p2p::SR_EOS) {
            // The sender has closed: complete when everything arrived.
            EndOnClose();
            return;
        }
        if (result != p2p::SR_SUCCESS) {
            End(StreamFailure(result, error));
            return;
        }
        if (read > m_nTotal - m_nDone) {
            End(ERROR_INVALID_DATA);
            return;
        }

        DWORD written = 0;
        if (!WriteFile(m_hFile, buffer, static_cast<DWORD>(read), &written, nullptr)) {
            End(ErrorOr(GetLastError(), ERROR_WRITE_FAULT));
            return;
        }
        m_nDone += written;
        if (written < read) {
            End(ERROR_DISK_FULL);
            return;
        }
    }
}

void CFileStreamPump::EndOnClose() {
    End(m_nDone == m_nTotal ? 0 : kIncomplete);
}

// Every end closes first, so the item finds the file complete and closed
// (a received picture loads from it) and the pump idle.
void CFileStreamPump::End(int error) {
    const PumpMode mode = m_mode;
    Close();
    if (mode == ModeReceiving)
        OnReceiveDone(error);
    else
        OnSendDone(error);
}

void CFileStreamPump::SampleRate() {
    const UINT32 now = Now();
    if (now - m_ticks[0] < kSampleSpacing) return;

    // Bytes per millisecond are kB/s: times 10 gives tenths.
    const UINT32 oldest = kSamples - 1;
    m_nRate = MulDiv(static_cast<int>(m_nDone - m_positions[oldest]), 10, static_cast<int>(now - m_ticks[oldest]));
    std::memmove(&m_ticks[1], &m_ticks[0], sizeof m_ticks[0] * oldest);
    std::memmove(&m_positions[1], &m_positions[0], sizeof m_positions[0] * oldest);
    m_ticks[0] = now;
    m_positions[0] = m_nDone;
    if (m_mode != ModeIdle) OnProgress();
}

UINT32 CFileStreamPump::Now() const {
    return m_pClock ? static_cast<UINT32>(m_pClock->Milliseconds()) : GetTickCount();
}
