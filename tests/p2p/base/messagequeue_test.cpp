#include "p2p/base/messagehandler.h"
#include "p2p/base/messagequeue.h"
#include "p2p/base/thread.h"
#include "tests/p2p/base/fakesocketserver.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <thread>
#include <vector>

using namespace p2p;

namespace {

// Records the ids it is given, and the int payloads.
class Recorder : public MessageHandler {
public:
    void OnMessage(Message* msg) override {
        ids.push_back(msg->message_id);
        if (auto* data = dynamic_cast<TypedMessageData<int>*>(msg->pdata.get())) values.push_back(data->data());
    }
    std::vector<uint32_t> ids;
    std::vector<int> values;
};

// Counts its own destruction, to see who deletes a payload.
class CountedData : public MessageData {
public:
    explicit CountedData(int* deleted) : m_deleted(deleted) {}
    ~CountedData() override { ++*m_deleted; }

private:
    int* m_deleted;
};

class MessageQueueTest : public testing::Test {
protected:
    MessageQueueTest() : server(&clock), queue(&server) { queue.set_clock(&clock); }

    // Dispatches whatever is ready now, as a window-message pump does.
    void Drain() {
        Message msg;
        while (queue.Get(&msg, 0)) queue.Dispatch(&msg);
    }

    FakeClock clock;
    FakeSocketServer server;
    MessageQueue queue;
};

}  // namespace

TEST_F(MessageQueueTest, PostedAndDelayedComeOutInReadyOrder) {
    Recorder recorder;
    queue.PostDelayed(20, &recorder, 20);
    queue.PostDelayed(10, &recorder, 10);
    queue.Post(&recorder, 1);
    queue.PostDelayed(10, &recorder, 11);  // same due time: posting order
    queue.Post(&recorder, 2);
    queue.PostDelayed(-5, &recorder, 3);  // a negative delay is due at once

    Drain();
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), recorder.ids);

    clock.now += 10;
    queue.Post(&recorder, 4);  // posted after 10 and 11 fell due
    Drain();
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 10, 11, 4}), recorder.ids);

    clock.now += 9;
    Drain();
    EXPECT_EQ(6u, recorder.ids.size());
    clock.now += 1;
    Drain();
    EXPECT_EQ(20u, recorder.ids.back());
    EXPECT_TRUE(queue.empty());
}

TEST_F(MessageQueueTest, GetDelay) {
    Recorder recorder;
    EXPECT_EQ(-1, queue.GetDelay());
    queue.PostDelayed(250, &recorder, 1);
    EXPECT_EQ(250, queue.GetDelay());
    clock.now += 100;
    EXPECT_EQ(150, queue.GetDelay());
    queue.Post(&recorder, 2);
    EXPECT_EQ(0, queue.GetDelay());
    Drain();
    EXPECT_EQ(150, queue.GetDelay());
    clock.now += 500;  // overdue: 0, never negative
    EXPECT_EQ(0, queue.GetDelay());
    Drain();
    EXPECT_EQ(-1, queue.GetDelay());
}

TEST_F(MessageQueueTest, GetWithZeroWaitsOnceWithZeroAndAnswersFalse) {
    Message msg;
    EXPECT_FALSE(queue.Get(&msg, 0));
    EXPECT_EQ((std::vector<int>{0}), server.waits);

    Recorder recorder;
    queue.PostDelayed(30, &recorder, 1);
    server.waits.clear();
    EXPECT_FALSE(queue.Get(&msg, 0));
    EXPECT_EQ((std::vector<int>{0}), server.waits);
}

TEST_F(MessageQueueTest, BlockingGetWaitsUntilTheNextDueMessage) {
    Recorder recorder;
    queue.PostDelayed(40, &recorder, 7);
    Message msg;
    ASSERT_TRUE(queue.Get(&msg));  // the fake wait moves the clock on
    EXPECT_EQ(7u, msg.message_id);
    EXPECT_EQ((std::vector<int>{40}), server.waits);

    // A bounded Get gives up when its time is up before the message.
    queue.PostDelayed(100, &recorder, 8);
    server.waits.clear();
    EXPECT_FALSE(queue.Get(&msg, 30));
    EXPECT_EQ((std::vector<int>{30}), server.waits);
    ASSERT_TRUE(queue.Get(&msg, 200));
    EXPECT_EQ(8u, msg.message_id);
}

TEST_F(MessageQueueTest, EveryPostWakesTheServer) {
    Recorder recorder;
    queue.Post(&recorder, 1);
    queue.PostDelayed(5, &recorder, 2);
    queue.PostDelayed(0, &recorder, 3);
    EXPECT_EQ(3, server.wakeups);
    Drain();
    EXPECT_EQ(3, server.wakeups);  // getting and dispatching wake nothing
}

TEST_F(MessageQueueTest, PayloadGoesWithTheMessageUnlessTheHandlerTakesIt) {
    int deleted = 0;
    Recorder recorder;
    queue.Post(&recorder, 1, new TypedMessageData<int>(42));
    queue.Post(&recorder, 2, new CountedData(&deleted));
    Drain();
    EXPECT_EQ((std::vector<int>{42}), recorder.values);
    EXPECT_EQ(1, deleted);

    struct Taker : MessageHandler {
        void OnMessage(Message* msg) override { kept = std::move(msg->pdata); }
        std::unique_ptr<MessageData> kept;
    } taker;
    queue.Post(&taker, 3, new CountedData(&deleted));
    Drain();
    EXPECT_EQ(1, deleted);
    taker.kept.reset();
    EXPECT_EQ(2, deleted);

    // Messages still queued when the queue goes take their payloads along.
    {
        MessageQueue local(nullptr);
        local.Post(&recorder, 4, new CountedData(&deleted));
    }
    EXPECT_EQ(3, deleted);
}

namespace {

// Posts more messages while it is being dispatched.
class Reposter : public MessageHandler {
public:
    explicit Reposter(MessageQueue* queue) : m_queue(queue) {}
    void OnMessage(Message* msg) override {
        ids.push_back(msg->message_id);
        if (msg->message_id == 1) {
            m_queue->Post(this, 2);
            m_queue->PostDelayed(10, this, 3);
            m_queue->Clear(this, 9);
        }
    }
    std::vector<uint32_t> ids;

private:
    MessageQueue* m_queue;
};

}  // namespace

TEST_F(MessageQueueTest, HandlerThatPostsAndClearsWhileDispatched) {
    Reposter reposter(&queue);
    queue.Post(&reposter, 1);
    queue.Post(&reposter, 9);
    Drain();  // one pass takes what the handler posted
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), reposter.ids);
    EXPECT_EQ(10, queue.GetDelay());
    clock.now += 10;
    Drain();
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), reposter.ids);
}

TEST_F(MessageQueueTest, ClearByHandlerAndId) {
    int deleted = 0;
    Recorder a, b;
    queue.Post(&a, 1, new CountedData(&deleted));
    queue.Post(&a, 2);
    queue.PostDelayed(50, &a, 1, new CountedData(&deleted));
    queue.Post(&b, 1);

    MessageList removed;
    queue.Clear(&a, 1, &removed);
    ASSERT_EQ(2u, removed.size());
    EXPECT_EQ(0, deleted);  // handed over, not deleted
    for (const Message& msg : removed) {
        EXPECT_EQ(&a, msg.phandler);
        EXPECT_EQ(1u, msg.message_id);
    }
    removed.clear();
    EXPECT_EQ(2, deleted);

    queue.Post(&a, 3, new CountedData(&deleted));
    queue.Clear(&a);  // every id, payloads deleted
    EXPECT_EQ(3, deleted);
    Drain();
    EXPECT_TRUE(a.ids.empty());
    EXPECT_EQ((std::vector<uint32_t>{1}), b.ids);

    queue.Post(&a, 1);
    queue.Post(&b, 1);
    queue.Clear(nullptr);  // every handler
    EXPECT_TRUE(queue.empty());
}

TEST_F(MessageQueueTest, DestroyedHandlerLosesItsQueuedMessages) {
    Recorder survivor;
    MessageQueue other(nullptr);
    {
        Recorder doomed;
        queue.Post(&doomed, 1);
        queue.PostDelayed(5, &doomed, 2);
        other.Post(&doomed, 3);
        queue.Post(&survivor, 4);
    }
    EXPECT_EQ(1u, queue.size());
    EXPECT_TRUE(other.empty());
    Drain();
    EXPECT_EQ((std::vector<uint32_t>{4}), survivor.ids);
}

TEST(Thread, CurrentPerOsThreadAndClearedWhenDestroyed) {
    FakeSocketServer server;
    EXPECT_EQ(nullptr, ThreadManager::CurrentThread());
    {
        Thread thread(&server);
        EXPECT_FALSE(thread.IsCurrent());
        ThreadManager::SetCurrent(&thread);
        EXPECT_EQ(&thread, ThreadManager::CurrentThread());
        EXPECT_EQ(&thread, Thread::Current());
        EXPECT_TRUE(thread.IsCurrent());

        Thread* seenElsewhere = &thread;
        std::thread([&] { seenElsewhere = ThreadManager::CurrentThread(); }).join();
        EXPECT_EQ(nullptr, seenElsewhere);
    }
    EXPECT_EQ(nullptr, ThreadManager::CurrentThread());
}

TEST(Thread, SendRunsAtOnceOnlyOnTheCurrentThread) {
    FakeSocketServer server;
    Thread thread(&server);
    Recorder recorder;
    int deleted = 0;
    EXPECT_FALSE(thread.Send(&recorder, 1, new CountedData(&deleted)));
    EXPECT_EQ(1, deleted);
    EXPECT_TRUE(recorder.ids.empty());

    ThreadManager::SetCurrent(&thread);
    EXPECT_TRUE(thread.Send(&recorder, 2, new CountedData(&deleted)));
    EXPECT_EQ((std::vector<uint32_t>{2}), recorder.ids);
    EXPECT_EQ(2, deleted);
    EXPECT_TRUE(thread.empty());
    ThreadManager::SetCurrent(nullptr);
}

TEST(Thread, ProcessMessagesWithTheSystemClock) {
    // No fake clock: real short delays, driven until they are all done.
    FakeSocketServer server;
    Thread thread(&server);
    Recorder recorder;
    thread.PostDelayed(30, &recorder, 2);
    thread.PostDelayed(10, &recorder, 1);
    thread.Post(&recorder, 0);
    // Loops until every message is out or a generous deadline passes.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (recorder.ids.size() < 3 && GetTickCount64() < deadline) thread.ProcessMessages(50);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), recorder.ids);
    EXPECT_EQ(-1, thread.GetDelay());
}
