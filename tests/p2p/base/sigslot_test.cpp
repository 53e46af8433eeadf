#include "p2p/base/sigslot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace p2p;

namespace {

// Records what it heard in a log shared by all receivers of a test.
class Receiver : public has_slots<> {
public:
    Receiver(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void OnZero() { m_log->push_back(m_name); }
    void OnTwo(int a, const std::string& b) { m_log->push_back(m_name + ":" + std::to_string(a) + b); }
    void OnFive(int a, int b, int c, int d, int e) {
        m_log->push_back(m_name + ":" + std::to_string(a + b + c + d + e));
    }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

}  // namespace

TEST(Signal, EmitsToEveryReceiverInConnectionOrder) {
    std::vector<std::string> log;
    Receiver a(&log, "a"), b(&log, "b");
    signal2<int, const std::string&> two;
    two.connect(&a, &Receiver::OnTwo);
    two.connect(&b, &Receiver::OnTwo);
    two.emit(1, "x");
    two(2, "y");
    EXPECT_EQ((std::vector<std::string>{"a:1x", "b:1x", "a:2y", "b:2y"}), log);

    signal5<int, int, int, int, int> five;
    five.connect(&a, &Receiver::OnFive);
    log.clear();
    five(1, 2, 3, 4, 5);
    EXPECT_EQ((std::vector<std::string>{"a:15"}), log);
}

TEST(Signal, DisconnectAndDisconnectAll) {
    std::vector<std::string> log;
    Receiver a(&log, "a"), b(&log, "b");
    signal0<> zero;
    zero.connect(&a, &Receiver::OnZero);
    zero.connect(&a, &Receiver::OnZero);  // twice: called twice, cut together
    zero.connect(&b, &Receiver::OnZero);
    zero();
    EXPECT_EQ((std::vector<std::string>{"a", "a", "b"}), log);

    zero.disconnect(&a);
    log.clear();
    zero();
    EXPECT_EQ((std::vector<std::string>{"b"}), log);

    zero.disconnect_all();
    EXPECT_TRUE(zero.is_empty());
    log.clear();
    zero();
    EXPECT_TRUE(log.empty());
}

TEST(Signal, ReceiverDestroyedFirstCutsItsConnections) {
    std::vector<std::string> log;
    signal0<> one, two;
    {
        Receiver a(&log, "a");
        one.connect(&a, &Receiver::OnZero);
        two.connect(&a, &Receiver::OnZero);
    }
    EXPECT_TRUE(one.is_empty());
    EXPECT_TRUE(two.is_empty());
    one();
    two();
    EXPECT_TRUE(log.empty());
}

TEST(Signal, SenderDestroyedFirstIsForgottenByItsReceivers) {
    std::vector<std::string> log;
    Receiver a(&log, "a");
    auto* sender = new signal0<>;
    sender->connect(&a, &Receiver::OnZero);
    delete sender;
    // Had `a` kept the dead sender, its destructor would touch freed memory;
    // a later disconnect_all must find nothing to do.
    a.disconnect_all();
    SUCCEED();
}

namespace {

// Deletes things from inside its slot.
class Deleter : public has_slots<> {
public:
    explicit Deleter(std::vector<std::string>* log) : m_log(log) {}
    void DeleteSelf() {
        m_log->push_back("self");
        delete this;
    }
    void DeleteOther() {
        m_log->push_back("other");
        delete m_other;
        m_other = nullptr;
    }
    void DeleteSender() {
        m_log->push_back("sender");
        delete m_sender;
    }
    void ConnectAndDisconnect() {
        m_log->push_back("rewire");
        m_sender->disconnect(m_other);
        m_sender->connect(m_late, &Receiver::OnZero);
    }

    std::vector<std::string>* m_log;
    Receiver* m_other = nullptr;
    Receiver* m_late = nullptr;
    signal0<>* m_sender = nullptr;
};

}  // namespace

TEST(Signal, ReceiverThatDeletesItselfDuringEmit) {
    std::vector<std::string> log;
    Receiver after(&log, "after");
    signal0<> zero;
    auto* deleter = new Deleter(&log);
    zero.connect(deleter, &Deleter::DeleteSelf);
    zero.connect(&after, &Receiver::OnZero);
    zero();
    zero();
    EXPECT_EQ((std::vector<std::string>{"self", "after", "after"}), log);
}

TEST(Signal, ReceiverThatDeletesALaterReceiverDuringEmit) {
    std::vector<std::string> log;
    Deleter deleter(&log);
    deleter.m_other = new Receiver(&log, "victim");
    signal0<> zero;
    zero.connect(&deleter, &Deleter::DeleteOther);
    zero.connect(deleter.m_other, &Receiver::OnZero);
    zero();
    EXPECT_EQ((std::vector<std::string>{"other"}), log);
}

TEST(Signal, ReceiverThatDeletesTheSenderDuringEmit) {
    std::vector<std::string> log;
    Deleter deleter(&log);
    Receiver after(&log, "after");
    deleter.m_sender = new signal0<>;
    deleter.m_sender->connect(&deleter, &Deleter::DeleteSender);
    deleter.m_sender->connect(&after, &Receiver::OnZero);
    deleter.m_sender->emit();
    // The emit stopped with the signal; both receivers were told it is gone.
    EXPECT_EQ((std::vector<std::string>{"sender"}), log);
}

TEST(Signal, ConnectAndDisconnectDuringEmitTakeEffectSafely) {
    std::vector<std::string> log;
    Deleter deleter(&log);
    Receiver other(&log, "other"), late(&log, "late");
    signal0<> zero;
    deleter.m_sender = &zero;
    deleter.m_other = &other;
    deleter.m_late = &late;
    zero.connect(&deleter, &Deleter::ConnectAndDisconnect);
    zero.connect(&other, &Receiver::OnZero);
    zero();
    // `other` was cut before its turn; `late` first hears the next emit.
    EXPECT_EQ((std::vector<std::string>{"rewire"}), log);
    zero.disconnect(&deleter);
    log.clear();
    zero();
    EXPECT_EQ((std::vector<std::string>{"late"}), log);
}

namespace {

// Emits the same signal again from its slot, once.
class Nester : public has_slots<> {
public:
    void OnZero() {
        log.push_back(depth);
        if (depth++ == 0) sender->emit();
    }
    signal0<>* sender = nullptr;
    int depth = 0;
    std::vector<int> log;
};

}  // namespace

TEST(Signal, NestedEmitThenDisconnect) {
    Nester nester;
    signal0<> zero;
    nester.sender = &zero;
    zero.connect(&nester, &Nester::OnZero);
    zero();
    EXPECT_EQ((std::vector<int>{0, 1}), nester.log);
    zero.disconnect(&nester);
    EXPECT_TRUE(zero.is_empty());
}
