#include "engine/filestreampump.h"

#include "engine/enginesettings.h"
#include "p2p/base/thread.h"
#include "resources/resource.h"
#include "support/resourcestring.h"

#include <climits>
#include <cstdint>
#include <cstring>

using p2p::StreamInterface;
using p2p::StreamResult;

namespace {

constexpr DWORD kChunk = 16384;
constexpr UINT32 kSampleSpacing = 500;  // ms between rate samples, at least
constexpr uint32_t kMsgStallCheck = 1;

// A Win32 error as the end of a transfer. A failure must never read as
// success, even when the system gives no code.
HRESULT Win32Failure(DWORD error, DWORD fallback) {
    return HRESULT_FROM_WIN32(error != 0 ? error : fallback);
}

// What a failed Read or Write ends the transfer with: the stream's own code,
// or, when it has none (SR_EOS), a broken pipe.
HRESULT StreamFailure(StreamResult result, int error) {
    return Win32Failure(result == p2p::SR_ERROR ? static_cast<DWORD>(error) : 0, ERROR_BROKEN_PIPE);
}

// a * b / c rounded to the nearest, as MulDiv does, without its 32-bit
// signed limits; c is not 0.
UINT32 ScaleRounded(UINT32 a, UINT32 b, UINT32 c) {
    const uint64_t scaled = (static_cast<uint64_t>(a) * b + c / 2) / c;
    return scaled > UINT32_MAX ? UINT32_MAX : static_cast<UINT32>(scaled);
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
      m_nTransfer(0),
      m_nStallMs(CEngineSettings::Load().transferStallSeconds * 1000),
      m_lastMoved(0),
      m_pStallQueue(nullptr) {}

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
    p2p::MessageQueue::ClearFromAllQueues(this);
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
            const UINT32 perMille = ScaleRounded(m_nDone, 1000, m_nTotal);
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

void CFileStreamPump::SetStallTimeout(UINT32 ms) {
    m_nStallMs = ms != 0 ? ms : 1;
}

// *** The stall check ***

void CFileStreamPump::ArmStallCheck(UINT32 delayMs) {
    if (!m_pStallQueue) return;
    m_pStallQueue->PostDelayed(static_cast<int>(delayMs < INT_MAX ? delayMs : INT_MAX), this, kMsgStallCheck);
}

// One check per time-out, not one per chunk: it looks again when the
// newest move would run out.
void CFileStreamPump::OnMessage(p2p::Message* msg) {
    if (msg->message_id != kMsgStallCheck || m_mode == ModeIdle) return;
    const UINT32 quiet = Now() - m_lastMoved;
    if (quiet >= m_nStallMs) {
        End(DROMLET_E_TRANSFER_STALLED);  // may delete the pump
        return;
    }
    ArmStallCheck(m_nStallMs - quiet);
}

void CFileStreamPump::OnStreamEvent(StreamInterface* stream, int events, int error) {
    // A stream cut off by a restart, or events after the end, change nothing.
    if (stream != m_pStream || m_mode == ModeIdle) return;
    CEventFrame frame(this);
    const UINT32 doneBefore = m_nDone;
    if (m_mode == ModeSending && (events & p2p::SE_WRITE)) {
        SendChunks();
    } else if (m_mode == ModeReceiving && (events & p2p::SE_READ)) {
        ReceiveChunks();
    } else {
        if (events & p2p::SE_CLOSE) EndOnClose(error);
        return;
    }
    if (frame.Interrupted()) return;
    if (m_nDone != doneBefore) m_lastMoved = Now();
    SampleRate();
    if (frame.Interrupted()) return;
    // A close that came with the data ends what the data left running.
    if ((events & p2p::SE_CLOSE) && m_mode != ModeIdle) EndOnClose(error);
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
    m_lastMoved = now;
    m_pStallQueue = p2p::Thread::Current();
    ArmStallCheck(m_nStallMs);
    return true;
}

// Cuts off the transfer without a notification. The held stream is closed
// and deleted, unless it is `next`, the one the caller starts again with.
void CFileStreamPump::Reset(StreamInterface* next) {
    ++m_nTransfer;
    m_mode = ModeIdle;
    p2p::MessageQueue::ClearFromAllQueues(this);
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
            End(Win32Failure(GetLastError(), ERROR_READ_FAULT));
            return;
        }
        if (read == 0) {
            End(m_nDone == m_nTotal ? S_OK : HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
            return;
        }
        if (read > m_nTotal - m_nDone) {
            End(HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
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
        // What the stream did not take goes out with the next chunk. The
        // position is within the total, so it fits the 32-bit count, but not
        // SetFilePointer's answer: 0xFFFFFFFF there also means failure.
        LARGE_INTEGER back;
        back.QuadPart = static_cast<LONGLONG>(written) - static_cast<LONGLONG>(read);
        LARGE_INTEGER position;
        if (!SetFilePointerEx(m_hFile, back, &position, FILE_CURRENT)) {
            End(Win32Failure(GetLastError(), ERROR_SEEK));
            return;
        }
        m_nDone = static_cast<UINT32>(position.QuadPart);
        if (result == p2p::SR_BLOCK) return;
    }
}

// Drains the stream into the file until the stream would block. Never
// writes past m_nTotal: a friend who sends more than described gets an
// error, not a bigger file. Once the announced bytes are in and the stream
// has no more, the receive is complete: the sender's close may come late or
// never (its process froze, its path keeps alive but carries nothing).
void CFileStreamPump::ReceiveChunks() {
    BYTE buffer[kChunk];
    for (;;) {
        size_t read = 0;
        int error = 0;
        const StreamResult result = m_pStream->Read(buffer, kChunk, &read, &error);
        if (result == p2p::SR_BLOCK) {
            if (m_nDone == m_nTotal) End(S_OK);
            return;
        }
        if (result == p2p::SR_EOS) {
            // The sender has closed: complete when everything arrived.
            EndOnClose(0);
            return;
        }
        if (result != p2p::SR_SUCCESS) {
            End(StreamFailure(result, error));
            return;
        }
        if (read > m_nTotal - m_nDone) {
            End(HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
            return;
        }

        DWORD written = 0;
        if (!WriteFile(m_hFile, buffer, static_cast<DWORD>(read), &written, nullptr)) {
            End(Win32Failure(GetLastError(), ERROR_WRITE_FAULT));
            return;
        }
        m_nDone += written;
        if (written < read) {
            End(HRESULT_FROM_WIN32(ERROR_DISK_FULL));
            return;
        }
    }
}

// The stream closed: complete when everything was done, else the stream's
// cause, or, after a graceful close, an incomplete transfer.
void CFileStreamPump::EndOnClose(int streamError) {
    if (m_nDone == m_nTotal)
        End(S_OK);
    else
        End(streamError != 0 ? HRESULT_FROM_WIN32(static_cast<DWORD>(streamError)) : DROMLET_E_TRANSFER_INCOMPLETE);
}

// Every end closes first, so the item finds the file complete and closed
// (a received picture loads from it) and the pump idle.
void CFileStreamPump::End(HRESULT result) {
    const PumpMode mode = m_mode;
    Close();
    if (mode == ModeReceiving)
        OnReceiveDone(result);
    else
        OnSendDone(result);
}

void CFileStreamPump::SampleRate() {
    const UINT32 now = Now();
    if (now - m_ticks[0] < kSampleSpacing) return;

    // Bytes per millisecond are kB/s: times 10 gives tenths. The counts
    // wrap like the file position, so the difference is right past 2 GB.
    const UINT32 oldest = kSamples - 1;
    const UINT32 tenths = ScaleRounded(m_nDone - m_positions[oldest], 10, now - m_ticks[oldest]);
    m_nRate = tenths > INT_MAX ? INT_MAX : static_cast<int>(tenths);
    std::memmove(&m_ticks[1], &m_ticks[0], sizeof m_ticks[0] * oldest);
    std::memmove(&m_positions[1], &m_positions[0], sizeof m_positions[0] * oldest);
    m_ticks[0] = now;
    m_positions[0] = m_nDone;
    if (m_mode != ModeIdle) OnProgress();
}

UINT32 CFileStreamPump::Now() const {
    return m_pClock ? static_cast<UINT32>(m_pClock->Milliseconds()) : GetTickCount();
}
