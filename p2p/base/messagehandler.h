// The receiver of queued messages.
#pragma once

#include "p2p/base/messagedata.h"

namespace p2p {

class MessageHandler {
public:
    MessageHandler() = default;
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;
    // Removes the handler's messages from every queue, so that none is ever
    // dispatched to a handler that is gone.
    virtual ~MessageHandler();

    virtual void OnMessage(Message* msg) = 0;
};

}  // namespace p2p
