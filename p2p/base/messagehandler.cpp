#include "p2p/base/messagehandler.h"

#include "p2p/base/messagequeue.h"

namespace p2p {

MessageHandler::~MessageHandler() {
    MessageQueue::ClearFromAllQueues(this);
}

}  // namespace p2p
