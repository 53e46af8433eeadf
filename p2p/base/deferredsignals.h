// DeferredSignals: holds an object's signals back until the outermost of
// its calls returns, so that no slot runs while the object is half way
// through a change.
//
//   void CAgent::OnPacket(const Packet& packet) {
//       const DeferredSignals::Call call(m_signals);
//       ...
//       m_signals.Defer([this] { SignalSelected(m_selected); });
//       ...
//   }  // SignalSelected is raised here, or at the end of an outer call
//
// Each entry point of the owner opens a Call on its stack. A signal deferred
// while a call is open waits; one deferred while none is open is raised at
// once. When the outermost call ends, the signals deferred meanwhile are
// raised in the order they were deferred, and a deferred function reads the
// owner's state when it runs, not when it was deferred. The queue is taken
// out before the first of them runs: a slot may call in again (the call it
// opens raises what it defers at its own end, before the rest of the outer
// queue) and may delete the owner, and with it this object, which ends the
// raising there (a LivenessGuard tells). The owner holds the object as a
// member; a Call must not outlive it. One thread only.
#pragma once

#include "p2p/base/liveness.h"

#include <functional>
#include <utility>
#include <vector>

namespace p2p {

class DeferredSignals {
public:
    // One per entry point in progress, innermost last.
    class Call {
    public:
        explicit Call(DeferredSignals& signals) : m_signals(signals) { ++signals.m_calls; }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        // The outermost raises what waits; the owner may be gone after it.
        ~Call() {
            if (--m_signals.m_calls == 0) m_signals.RaiseDeferred();
        }

    private:
        DeferredSignals& m_signals;
    };

    DeferredSignals() = default;
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;

    // Raises `signal` at the end of the outermost call, or now outside one.
    void Defer(std::function<void()> signal) {
        m_deferred.push_back(std::move(signal));
        if (m_calls == 0) RaiseDeferred();
    }

private:
    void RaiseDeferred() {
        std::vector<std::function<void()>> due;
        due.swap(m_deferred);
        const LivenessGuard alive(m_liveness);
        for (const auto& signal : due) {
            signal();
            if (!alive) return;
        }
    }

    int m_calls = 0;
    std::vector<std::function<void()>> m_deferred;
    LivenessToken m_liveness;
};

}  // namespace p2p
