// The library's thread object: a message queue that belongs to one OS
// thread, and the registry of the current one.
//
// The library starts no OS threads. A Thread is made on the thread that
// serves it and made current there (ThreadManager::SetCurrent); its socket
// server drains it, or ProcessMessages does.
#pragma once

#include "p2p/base/messagequeue.h"

namespace p2p {

class Thread : public MessageQueue {
public:
    // `ss` is not owned; see MessageQueue.
    explicit Thread(SocketServer* ss);
    // Stops being the calling OS thread's current thread. Destroy a Thread
    // on the OS thread it is current on.
    ~Thread() override;

    // The calling OS thread's current Thread, or nullptr.
    static Thread* Current();
    bool IsCurrent() const;

    // Delivers a message at once, on the calling thread, which must be the
    // one this Thread is current on; the payload is deleted afterwards
    // unless the handler took it. On any other thread it does nothing (the
    // payload is deleted) and answers false: no thread of the library runs
    // to take it.
    bool Send(MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);

    // Gets and dispatches messages for `cms` milliseconds (kForever: until
    // Get gives up). Answers false when Get gave up before the time was up.
    bool ProcessMessages(int cms);
};

class ThreadManager {
public:
    static Thread* CurrentThread();
    // Makes `thread` (nullptr: none) current for the calling OS thread. The
    // thread object is not owned.
    static void SetCurrent(Thread* thread);
};

}  // namespace p2p
