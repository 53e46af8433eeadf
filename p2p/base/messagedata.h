// What a message carries: its handler, its id and an optional payload.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <utility>

namespace p2p {

class MessageHandler;

// The payload of a message. Derive from it, or use TypedMessageData.
class MessageData {
public:
    MessageData() = default;
    virtual ~MessageData() = default;
};

// A payload holding one value.
template <class T>
class TypedMessageData : public MessageData {
public:
    explicit TypedMessageData(T data) : m_data(std::move(data)) {}
    T& data() { return m_data; }
    const T& data() const { return m_data; }

private:
    T m_data;
};

// Matches every id in MessageQueue::Clear.
constexpr uint32_t MQID_ANY = static_cast<uint32_t>(-1);

// A message owns its payload: it goes with the message unless a handler
// takes it (std::move(msg->pdata)).
struct Message {
    MessageHandler* phandler = nullptr;
    uint32_t message_id = 0;
    std::unique_ptr<MessageData> pdata;
};

using MessageList = std::list<Message>;

}  // namespace p2p
