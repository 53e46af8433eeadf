#include "p2p/base/messagequeue.h"

#include "p2p/base/messagehandler.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <thread>

namespace p2p {

namespace {

// Every queue alive, so that a handler going away can take its messages
// out of all of them. Never destroyed: queues may outlive static teardown.
struct QueueRegistry {
    std::mutex lock;
    std::set<MessageQueue*> queues;
};

QueueRegistry& Registry() {
    static QueueRegistry* registry = new QueueRegistry;
    return *registry;
}

}  // namespace

MessageQueue::MessageQueue(SocketServer* ss) : m_ss(ss), m_clock(SystemClock::Instance()) {
    QueueRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.queues.insert(this);
}

MessageQueue::~MessageQueue() {
    {
        QueueRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.lock);
        registry.queues.erase(this);
    }
    // Payload destructors run after the queue is unreachable.
    std::map<Key, Message> messages;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        messages.swap(m_messages);
    }
}

void MessageQueue::set_clock(Clock* clock) {
    m_clock = clock ? clock : SystemClock::Instance();
}

int64_t MessageQueue::Now() {
    return m_clock->Milliseconds();
}

void MessageQueue::Post(MessageHandler* phandler, uint32_t id, MessageData* pdata) {
    Enqueue(Now(), phandler, id, pdata);
}

void MessageQueue::PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id, MessageData* pdata) {
    Enqueue(Now() + std::max(cmsDelay, 0), phandler, id, pdata);
}

void MessageQueue::Enqueue(int64_t ready, MessageHandler* phandler, uint32_t id, MessageData* pdata) {
    Message msg;
    msg.phandler = phandler;
    msg.message_id = id;
    msg.pdata.reset(pdata);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.emplace(Key{ready, m_sequence++}, std::move(msg));
    }
    // Outside the lock: the server may call straight back into the queue.
    if (m_ss) m_ss->WakeUp();
}

bool MessageQueue::Get(Message* pmsg, int cms) {
    const int64_t start = Now();
    bool waited = false;
    for (;;) {
        const int64_t now = Now();
        int cmsNext = kForever;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_messages.empty()) {
                auto first = m_messages.begin();
                if (first->first.ready <= now) {
                    *pmsg = std::move(first->second);
                    m_messages.erase(first);
                    return true;
                }
                cmsNext = static_cast<int>(std::min<int64_t>(first->first.ready - now,
                                                              std::numeric_limits<int>::max()));
            }
        }

        int cmsWait = cmsNext;
        if (cms != kForever) {
            const int64_t elapsed = now - start;
            if (waited && elapsed >= cms) return false;
            const int remaining = static_cast<int>(std::max<int64_t>(cms - elapsed, 0));
            cmsWait = cmsNext == kForever ? remaining : std::min(cmsNext, remaining);
        }
        waited = true;

        if (m_ss) {
            if (!m_ss->Wait(cmsWait, true)) return false;
        } else {
            // Nothing can wake us: sleep until the next message or the end.
            if (cmsWait == kForever) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(cmsWait));
        }
    }
}

void MessageQueue::Dispatch(Message* pmsg) {
    if (pmsg->phandler) pmsg->phandler->OnMessage(pmsg);
    pmsg->pdata.reset();
}

int MessageQueue::GetDelay() {
    const int64_t now = Now();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_messages.empty()) return -1;
    const int64_t ready = m_messages.begin()->first.ready;
    if (ready <= now) return 0;
    return static_cast<int>(std::min<int64_t>(ready - now, std::numeric_limits<int>::max()));
}

void MessageQueue::Clear(MessageHandler* phandler, uint32_t id, MessageList* removed) {
    MessageList taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ExtractLocked(phandler, id, &taken);
    }
    // Payloads are destroyed outside the lock; their destructors may post.
    if (removed) removed->splice(removed->end(), taken);
}

void MessageQueue::ExtractLocked(MessageHandler* phandler, uint32_t id, MessageList* removed) {
    for (auto it = m_messages.begin(); it != m_messages.end();) {
        const Message& msg = it->second;
        if ((!phandler || msg.phandler == phandler) && (id == MQID_ANY || msg.message_id == id)) {
            removed->push_back(std::move(it->second));
            it = m_messages.erase(it);
        } else {
            ++it;
        }
    }
}

void MessageQueue::ClearFromAllQueues(MessageHandler* phandler) {
    MessageList taken;
    {
        QueueRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.lock);
        for (MessageQueue* queue : registry.queues) {
            std::lock_guard<std::mutex> queueGuard(queue->m_lock);
            queue->ExtractLocked(phandler, MQID_ANY, &taken);
        }
    }
}

bool MessageQueue::empty() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages.empty();
}

size_t MessageQueue::size() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages.size();
}

}  // namespace p2p
