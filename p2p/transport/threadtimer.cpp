#include "p2p/transport/threadtimer.h"

#include <climits>
#include <utility>

#include "p2p/base/thread.h"

namespace p2p {

ThreadTimer::ThreadTimer(Thread* thread, Clock* clock, std::function<void()> onFire)
    : m_thread(thread), m_clock(clock), m_onFire(std::move(onFire)) {}

ThreadTimer::~ThreadTimer() {
    m_thread->Clear(this);
}

void ThreadTimer::SetTimer(int64_t atMs) {
    if (m_armed && atMs == m_at) return;
    if (m_armed) m_thread->Clear(this);
    m_armed = true;
    m_at = atMs;
    int64_t delay = atMs - m_clock->Milliseconds();
    if (delay < 0) delay = 0;
    if (delay > INT_MAX) delay = INT_MAX;
    m_thread->PostDelayed(static_cast<int>(delay), this);
}

void ThreadTimer::CancelTimer() {
    if (!m_armed) return;
    m_thread->Clear(this);
    m_armed = false;
}

void ThreadTimer::OnMessage(Message* /*msg*/) {
    m_armed = false;
    ++m_fired;
    m_onFire();
}

}  // namespace p2p
