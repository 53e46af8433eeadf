// LivenessToken and LivenessGuard: how a caller learns that a callback it
// made has deleted the object it was working for.
//
//   class CPort {
//   public:
//       void OnReadEvent() {
//           const LivenessGuard alive(m_liveness);
//           m_listener->OnFrame(this);  // may delete this port
//           if (!alive) return;         // then touch nothing of it
//           ...
//       }
//   private:
//       LivenessToken m_liveness;
//   };
//
// The owner holds a token as a member; a caller takes a guard on its stack
// before it calls out and asks it afterwards. A guard shares a small counted
// state with its token and never points at the owner, so it may be kept
// anywhere (a copy in a closure, a member of a helper) and asked at any time
// after the owner has gone; the state is freed with the last of the token
// and its guards. A guard reads dead once its token has ended: when the
// token is destroyed, or when the owner calls End. An owner whose teardown
// may call out ends its token first thing in its destructor, and one that
// starts over (a socket closed and made again) ends it so that calls still
// running for its former life stop; guards taken after End live again until
// the next End. A token costs one allocation per life, made by its first
// guard; a guard costs a count. Everything runs on one thread, like the rest
// of the library, so the flag needs no lock.
#pragma once

#include <memory>

namespace p2p {

class LivenessToken;

class LivenessGuard {
public:
    // Dead from the start.
    LivenessGuard() = default;
    // Lives as long as `token` does not end.
    explicit LivenessGuard(const LivenessToken& token);

    // True while the token's owner lives.
    explicit operator bool() const { return m_alive && *m_alive; }

private:
    std::shared_ptr<const bool> m_alive;
};

class LivenessToken {
public:
    LivenessToken() = default;
    // An owner's life is its own: a copied owner starts with a new token.
    LivenessToken(const LivenessToken&) = delete;
    LivenessToken& operator=(const LivenessToken&) = delete;
    ~LivenessToken() { End(); }

    // Every guard taken so far reads dead from now on.
    void End() {
        if (!m_alive) return;
        *m_alive = false;
        m_alive.reset();
    }

private:
    friend class LivenessGuard;

    // Made by the first guard of each life.
    mutable std::shared_ptr<bool> m_alive;
};

inline LivenessGuard::LivenessGuard(const LivenessToken& token) {
    if (!token.m_alive) token.m_alive = std::make_shared<bool>(true);
    m_alive = token.m_alive;
}

}  // namespace p2p
