// Signals and slots: a sender's signal calls member functions of receivers
// that derive from has_slots<>.
//
// Either side may go first. A receiver's destruction cuts every connection
// it holds; a signal's destruction tells its receivers to forget it. An emit
// survives whatever its slots do: a slot may delete its own receiver, another
// receiver or the signal itself, and may connect or disconnect. Receivers
// connected during an emit first hear the next one; receivers disconnected
// during an emit are not called any more.
//
// Everything runs on one thread (the single_threaded policy), as does the
// rest of the library.
#pragma once

#include "p2p/base/liveness.h"

#include <cstddef>
#include <functional>
#include <list>
#include <set>
#include <utility>

namespace p2p {

// The threading policy of a receiver: one thread, so locking does nothing.
class single_threaded {
public:
    virtual ~single_threaded() = default;
    virtual void lock() {}
    virtual void unlock() {}
};

class has_slots_interface;

// What a receiver needs of a signal: to be forgotten.
class signal_base_interface {
public:
    virtual void slot_disconnect(has_slots_interface* receiver) = 0;

protected:
    ~signal_base_interface() = default;
};

// What a signal needs of a receiver: to be told of a connection and its end.
class has_slots_interface {
public:
    virtual void signal_connect(signal_base_interface* sender) = 0;
    virtual void signal_disconnect(signal_base_interface* sender) = 0;

protected:
    ~has_slots_interface() = default;
};

template <class mt_policy = single_threaded>
class has_slots : public has_slots_interface, public mt_policy {
public:
    has_slots() = default;
    has_slots(const has_slots&) = delete;
    has_slots& operator=(const has_slots&) = delete;
    ~has_slots() override { disconnect_all(); }

    void signal_connect(signal_base_interface* sender) override { m_senders.insert(sender); }
    void signal_disconnect(signal_base_interface* sender) override { m_senders.erase(sender); }

    // Cuts every connection to this receiver.
    void disconnect_all() {
        while (!m_senders.empty()) {
            signal_base_interface* sender = *m_senders.begin();
            m_senders.erase(m_senders.begin());
            sender->slot_disconnect(this);
        }
    }

private:
    std::set<signal_base_interface*> m_senders;
};

// The common part of signal0 to signal5.
template <class mt_policy, class... Args>
class signal_base : public signal_base_interface {
public:
    signal_base() = default;
    signal_base(const signal_base&) = delete;
    signal_base& operator=(const signal_base&) = delete;
    virtual ~signal_base() {
        m_liveness.End();
        disconnect_all();
    }

    // Connects a member function; `receiver` derives from has_slots<>.
    // The same receiver may be connected more than once.
    template <class Receiver, class Method>
    void connect(Receiver* receiver, Method method) {
        has_slots_interface* slots = receiver;
        m_connections.push_back(Connection{slots, [receiver, method](Args... args) {
                                               (receiver->*method)(args...);
                                           }});
        slots->signal_connect(this);
    }

    // Cuts every connection to `receiver`.
    void disconnect(has_slots_interface* receiver) {
        if (Remove(receiver)) receiver->signal_disconnect(this);
    }

    void disconnect_all() {
        std::set<has_slots_interface*> receivers;
        for (Connection& connection : m_connections) {
            if (connection.receiver) receivers.insert(connection.receiver);
            connection.receiver = nullptr;
        }
        Sweep();
        for (has_slots_interface* receiver : receivers) receiver->signal_disconnect(this);
    }

    bool is_empty() const {
        for (const Connection& connection : m_connections)
            if (connection.receiver) return false;
        return true;
    }

    void emit(Args... args) {
        if (m_connections.empty()) return;
        const LivenessGuard alive(m_liveness);
        ++m_emitting;
        // Connections made meanwhile go to the end of the list and are not
        // called; removed ones stay in place, marked, until the emit ends.
        auto last = std::prev(m_connections.end());
        for (auto it = m_connections.begin();; ++it) {
            if (it->receiver) {
                it->slot(args...);
                if (!alive) return;  // a slot deleted this signal
            }
            if (it == last) break;
        }
        --m_emitting;
        Sweep();
    }

    void operator()(Args... args) { emit(args...); }

    void slot_disconnect(has_slots_interface* receiver) override { Remove(receiver); }

private:
    struct Connection {
        has_slots_interface* receiver;  // nullptr once cut
        std::function<void(Args...)> slot;
    };
    bool Remove(has_slots_interface* receiver) {
        bool found = false;
        for (Connection& connection : m_connections) {
            if (connection.receiver == receiver) {
                connection.receiver = nullptr;
                found = true;
            }
        }
        Sweep();
        return found;
    }

    // Drops cut connections unless an emit is walking the list.
    void Sweep() {
        if (m_emitting) return;
        m_connections.remove_if([](const Connection& connection) { return !connection.receiver; });
    }

    std::list<Connection> m_connections;
    int m_emitting = 0;  // emits in progress
    LivenessToken m_liveness;
};

template <class mt_policy = single_threaded>
class signal0 : public signal_base<mt_policy> {};

template <class A1, class mt_policy = single_threaded>
class signal1 : public signal_base<mt_policy, A1> {};

template <class A1, class A2, class mt_policy = single_threaded>
class signal2 : public signal_base<mt_policy, A1, A2> {};

template <class A1, class A2, class A3, class mt_policy = single_threaded>
class signal3 : public signal_base<mt_policy, A1, A2, A3> {};

template <class A1, class A2, class A3, class A4, class mt_policy = single_threaded>
class signal4 : public signal_base<mt_policy, A1, A2, A3, A4> {};

template <class A1, class A2, class A3, class A4, class A5, class mt_policy = single_threaded>
class signal5 : public signal_base<mt_policy, A1, A2, A3, A4, A5> {};

}  // namespace p2p
