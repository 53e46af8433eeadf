// A queue of posted and delayed messages, served on one thread.
//
// Messages come out in the order in which they became ready: a posted
// message when it was posted, a delayed one when it fell due; equal times go
// in the order of posting. Every post wakes the socket server, so a server
// driven by window messages learns that the queue needs draining; the
// delay to the next due message (GetDelay) tells it when to look again.
//
// Posting may happen on any thread; Get, Dispatch and the handlers run on
// the thread that serves the queue. Handlers may post and clear while they
// are dispatched.
#pragma once

#include "p2p/base/clock.h"
#include "p2p/base/messagedata.h"
#include "p2p/base/socketserver.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace p2p {

class MessageQueue {
public:
    static constexpr int kForever = -1;

    // `ss` is not owned and may be nullptr (nothing to wake, Get sleeps).
    // The queue does not call it before the first post or Get, so the
    // server may be made first and handed a queue still being built.
    explicit MessageQueue(SocketServer* ss);
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    // Deletes the payloads of the messages still queued.
    virtual ~MessageQueue();

    SocketServer* socketserver() const { return m_ss; }
    void set_socketserver(SocketServer* ss) { m_ss = ss; }
    // `clock` is not owned; nullptr restores the system clock.
    void set_clock(Clock* clock);

    // The next ready message, waiting up to `cms` milliseconds (kForever:
    // as long as it takes) in the socket server's Wait. With nothing ready
    // and cms 0 it calls Wait(0, true) once and answers false.
    virtual bool Get(Message* pmsg, int cms = kForever);
    // Takes ownership of `pdata`.
    virtual void Post(MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);
    // A negative delay counts as 0. Takes ownership of `pdata`.
    virtual void PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id = 0,
                             MessageData* pdata = nullptr);
    // Removes the messages of `phandler` (nullptr: of every handler) with
    // `id` (MQID_ANY: any id). They go to `removed` when given, else their
    // payloads are deleted.
    virtual void Clear(MessageHandler* phandler, uint32_t id = MQID_ANY, MessageList* removed = nullptr);
    // Hands the message to its handler; its payload goes afterwards unless
    // the handler took it.
    virtual void Dispatch(Message* pmsg);
    // 0 while a message is ready, -1 when none is queued, else the
    // milliseconds until the next delayed one falls due.
    virtual int GetDelay();

    bool empty() const;
    size_t size() const;

    // Removes a handler's messages from every queue that exists.
    static void ClearFromAllQueues(MessageHandler* phandler);

private:
    struct Key {
        int64_t ready;
        uint64_t sequence;
        bool operator<(const Key& other) const {
            return ready != other.ready ? ready < other.ready : sequence < other.sequence;
        }
    };

    void Enqueue(int64_t ready, MessageHandler* phandler, uint32_t id, MessageData* pdata);
    // Moves matching messages out; the caller holds m_lock.
    void ExtractLocked(MessageHandler* phandler, uint32_t id, MessageList* removed);
    int64_t Now();

    SocketServer* m_ss;
    Clock* m_clock;
    mutable std::mutex m_lock;
    std::map<Key, Message> m_messages;
    uint64_t m_sequence = 0;
};

}  // namespace p2p
