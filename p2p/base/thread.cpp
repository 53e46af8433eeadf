#include "p2p/base/thread.h"

#include "p2p/base/messagehandler.h"

namespace p2p {

namespace {

thread_local Thread* t_current = nullptr;

}  // namespace

Thread::Thread(SocketServer* ss) : MessageQueue(ss) {}

Thread::~Thread() {
    if (t_current == this) ThreadManager::SetCurrent(nullptr);
}

Thread* Thread::Current() {
    return ThreadManager::CurrentThread();
}

bool Thread::IsCurrent() const {
    return t_current == this;
}

bool Thread::Send(MessageHandler* phandler, uint32_t id, MessageData* pdata) {
    Message msg;
    msg.phandler = phandler;
    msg.message_id = id;
    msg.pdata.reset(pdata);
    if (!IsCurrent()) return false;
    Dispatch(&msg);
    return true;
}

bool Thread::ProcessMessages(int cms) {
    const int64_t start = SystemClock::Instance()->Milliseconds();
    for (;;) {
        int cmsLeft = kForever;
        if (cms != kForever) {
            const int64_t elapsed = SystemClock::Instance()->Milliseconds() - start;
            if (elapsed >= cms) return true;
            cmsLeft = static_cast<int>(cms - elapsed);
        }
        Message msg;
        if (Get(&msg, cmsLeft)) {
            Dispatch(&msg);
            continue;
        }
        if (cms == kForever) return false;
        return SystemClock::Instance()->Milliseconds() - start >= cms;
    }
}

Thread* ThreadManager::CurrentThread() {
    return t_current;
}

void ThreadManager::SetCurrent(Thread* thread) {
    t_current = thread;
}

}  // namespace p2p
