#include "p2p/transport/stuntransaction.h"

namespace p2p {

void StunTransaction::Start(int64_t nowMs) {
    m_state = State::kWaiting;
    m_sends = 1;
    m_interval = m_schedule.rtoMs > 0 ? m_schedule.rtoMs : 0;
    m_deadline = nowMs + (m_sends < m_schedule.maxSends ? m_interval : m_interval * m_schedule.finalWait);
}

StunTransaction::Action StunTransaction::OnTimer(int64_t nowMs) {
    if (m_state != State::kWaiting || nowMs < m_deadline) return Action::kNone;
    if (m_sends >= m_schedule.maxSends || m_interval == 0) {
        m_state = State::kTimedOut;
        return Action::kGiveUp;
    }
    ++m_sends;
    m_interval *= 2;
    // §7.2.1: after the last send, wait Rm * RTO rather than another doubling.
    m_deadline = nowMs + (m_sends < m_schedule.maxSends ? m_interval : m_schedule.rtoMs * m_schedule.finalWait);
    return Action::kSend;
}

void StunTransaction::OnResponse() {
    if (m_state == State::kWaiting) m_state = State::kSucceeded;
}

void StunTransaction::Cancel() {
    if (m_state == State::kWaiting) m_state = State::kIdle;
}

}  // namespace p2p
