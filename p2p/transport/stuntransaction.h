// StunTransaction: when a STUN request over UDP is sent again and when it
// is given up (RFC 5389 §7.2.1). A pure state machine: the caller owns
// the socket and the timer and passes the time in, so a virtual clock
// drives it in tests.
//
// The first send happens at Start. Each later send waits twice as long
// as the one before (RTO, 2 RTO, 4 RTO, ...) until Rc sends are out;
// after the last the request waits Rm times RTO for an answer and then
// gives up. With the defaults (RTO 500 ms, Rc 7, Rm 16) the sends are at
// 0, 0.5, 1.5, 3.5, 7.5, 15.5 and 31.5 s and the give-up at 39.5 s.
// Intervals are measured from the moment of each send, so a caller that
// was held back (by pacing) does not bunch its retransmissions.
#pragma once

#include <cstdint>

namespace p2p {

class StunTransaction {
public:
    struct Schedule {
        int64_t rtoMs = 500;    // first retransmission interval
        unsigned maxSends = 7;  // Rc: sends in all, the first included
        unsigned finalWait = 16;  // Rm: RTOs to wait after the last send
    };

    enum class State { kIdle, kWaiting, kSucceeded, kTimedOut };
    enum class Action { kNone, kSend, kGiveUp };

    StunTransaction() = default;
    explicit StunTransaction(const Schedule& schedule) : m_schedule(schedule) {}

    // The first send is made now, by the caller; restarts a finished
    // transaction. A schedule of no sends is taken as one.
    void Start(int64_t nowMs);

    // Call when the clock reaches NextDeadlineMs() (calling earlier is
    // harmless). Says whether to send the request again (the caller does
    // so now) or to give up; kNone when nothing is due or the transaction
    // is not waiting.
    Action OnTimer(int64_t nowMs);

    // A response that matched this transaction arrived.
    void OnResponse();
    // Stops waiting without an outcome (the caller no longer needs it).
    void Cancel();

    State GetState() const noexcept { return m_state; }
    bool IsWaiting() const noexcept { return m_state == State::kWaiting; }
    // When OnTimer next has something to do; -1 when not waiting.
    int64_t NextDeadlineMs() const noexcept { return m_state == State::kWaiting ? m_deadline : -1; }
    unsigned Sends() const noexcept { return m_sends; }

private:
    Schedule m_schedule;
    State m_state = State::kIdle;
    unsigned m_sends = 0;
    int64_t m_interval = 0;
    int64_t m_deadline = 0;
};

}  // namespace p2p
