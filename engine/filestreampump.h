// CFileStreamPump: moves one file through one tunnel stream, the common
// base of the two payload items.
//
// Sending reads the file into the stream, receiving writes the stream into
// the file, in chunks of 16,384 bytes on the stack. The stream's events
// drive it: each SE_WRITE drains the file into the stream until the stream
// would block (a partial write moves the file position back over the bytes
// that did not go out), each SE_READ drains the stream into the file.
//
// The transfer has exactly the size that the description announced
// (m_nTotal): a receive never writes past it, a send never sends past it,
// and either side ends in an error when the other end stops short. A
// receive ends as soon as the announced bytes are in and the stream has no
// more, whether or not the sender's close has come. Every end closes the
// file and the stream first and then tells the derived item, once, through
// OnReceiveDone or OnSendDone with S_OK or the cause (transferresult.h).
// While a transfer runs, OnProgress follows each rate sample; samples are at
// least 500 ms apart and the rate spans the last six of them. Counts are 32
// bits (the description's size); percentage and rate are worked out in 64.
//
// A transfer in which no byte moved for the stall time-out ends with
// DROMLET_E_TRANSFER_STALLED: a peer that keeps the path alive but sends
// nothing, or a tunnel that never opens, must not leave the item in
// progress for ever. The check is a delayed message on the library thread
// that is current when the transfer starts (the engine's); without one
// there is no such check.
//
// The notifications run on the stream's event or the stall check; they may
// close, restart or delete the pump, which then touches nothing of the
// cut-off transfer. Everything runs on one thread.
#pragma once

#include <windows.h>

#include "classlib/atlstring.h"
#include "engine/transferresult.h"
#include "p2p/base/clock.h"
#include "p2p/base/liveness.h"
#include "p2p/base/messagehandler.h"
#include "p2p/base/sigslot.h"
#include "p2p/base/stream.h"

namespace p2p {
class MessageQueue;
}

// The status of a payload item, which shows it as StatusText renders it.
enum TransferStatus {
    StatusNone = 0,
    StatusStarting = 1,
    StatusProgress = 2,
    StatusCancelled = 3,
    StatusFinished = 4,
    StatusError = 5,
};

// What the pump is doing.
enum PumpMode {
    ModeIdle = 0,
    ModeReceiving = 1,  // stream to file
    ModeSending = 2,    // file to stream
};

class CFileStreamPump : public p2p::has_slots<>, private p2p::MessageHandler {
public:
    CFileStreamPump(const CFileStreamPump&) = delete;
    CFileStreamPump& operator=(const CFileStreamPump&) = delete;
    // Closes the file and closes and deletes the stream, also from within a
    // notification.
    ~CFileStreamPump() override;

    // Create or truncate the file at `path` and receive into it from
    // `stream`. On success the pump owns the stream; on failure (the file
    // cannot be created, no stream) it stays the caller's. Either way a
    // transfer that ran before is cut off without a notification.
    bool StartReceive(const CString& path, p2p::StreamInterface* stream);
    // Open the existing file at `path` and send it into `stream`; ownership
    // as for StartReceive.
    bool StartSend(const CString& path, p2p::StreamInterface* stream);
    // Ends the transfer without a notification: idle, file closed, stream
    // closed but kept until the next start or the destruction.
    void Close();

    // The status line suffix for `status`, such as " (50.5% recvd at
    // 12.3 kB/s)" for StatusProgress.
    CString StatusText(TransferStatus status) const;

    // The clock that times the rate samples and the stall time-out; not
    // owned, nullptr restores the system's tick count.
    void SetClock(p2p::Clock* clock);
    // Milliseconds without a byte moved before a transfer ends with
    // DROMLET_E_TRANSFER_STALLED; from the next start on. The pump starts
    // with the engine's setting (CEngineSettings::transferStallSeconds).
    void SetStallTimeout(UINT32 ms);

protected:
    CFileStreamPump();

    // A rate sample was taken while a transfer runs.
    virtual void OnProgress() = 0;
    // A receive or a send ended: S_OK, or the cause (transferresult.h).
    virtual void OnReceiveDone(HRESULT result) = 0;
    virtual void OnSendDone(HRESULT result) = 0;

    static constexpr int kSamples = 6;

    PumpMode m_mode;
    HANDLE m_hFile;
    UINT32 m_nTotal;  // the size of the whole file, set by the derived item
    p2p::StreamInterface* m_pStream;  // owned
    UINT32 m_nDone;
    UINT32 m_ticks[kSamples];      // millisecond ticks of the last samples, newest first
    UINT32 m_positions[kSamples];  // bytes done at those samples
    int m_nRate;                   // tenths of kB/s (1 kB = 1000 bytes); 0: unknown

private:
    class CEventFrame;

    void OnStreamEvent(p2p::StreamInterface* stream, int events, int error);
    bool Start(const CString& path, p2p::StreamInterface* stream, PumpMode mode);
    void Reset(p2p::StreamInterface* keep);
    bool OpenFile(const CString& path, PumpMode mode);
    void SendChunks();
    void ReceiveChunks();
    void EndOnClose(int streamError);
    void End(HRESULT result);
    void SampleRate();
    UINT32 Now() const;

    // *** The stall check ***
    void ArmStallCheck(UINT32 delayMs);
    void OnMessage(p2p::Message* msg) override;

    p2p::Clock* m_pClock;
    // Ended first thing by the destructor, so that events in progress stop.
    p2p::LivenessToken m_liveness;
    UINT32 m_nTransfer;      // counts the starts, so an event sees a restart
    UINT32 m_nStallMs;
    UINT32 m_lastMoved;                 // when m_nDone last changed
    p2p::MessageQueue* m_pStallQueue;   // where the check goes; touched only by Start and the check
};
