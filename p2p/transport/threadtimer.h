// ThreadTimer: the one wake-up slot of a state machine (StreamTimer) as a
// delayed message on the library thread. Arming the same time again costs
// nothing, so a machine that re-arms after every packet does not churn the
// queue.
#pragma once

#include <cstdint>
#include <functional>

#include "p2p/base/clock.h"
#include "p2p/base/messagehandler.h"
#include "p2p/transport/streamservices.h"

namespace p2p {

class Thread;

class ThreadTimer : public StreamTimer, public MessageHandler {
public:
    // `thread` and `clock` are not owned and must outlive the timer;
    // `onFire` runs from the thread's queue when the armed time came.
    ThreadTimer(Thread* thread, Clock* clock, std::function<void()> onFire);
    ~ThreadTimer() override;

    // *** StreamTimer methods ***
    void SetTimer(int64_t atMs) override;
    void CancelTimer() override;

    bool IsArmed() const { return m_armed; }
    // How many times the timer fired: idle machines should fire rarely.
    uint64_t Fired() const { return m_fired; }

    // *** MessageHandler methods ***
    void OnMessage(Message* msg) override;

private:
    Thread* m_thread;
    Clock* m_clock;
    std::function<void()> m_onFire;
    bool m_armed = false;
    int64_t m_at = 0;
    uint64_t m_fired = 0;
};

}  // namespace p2p
