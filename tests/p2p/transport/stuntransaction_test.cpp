// StunTransaction's schedule on a virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "p2p/transport/stuntransaction.h"

namespace p2p {
namespace {

struct Outcome {
    std::vector<int64_t> sends;
    int64_t gaveUpAt = -1;
};

// Drives the transaction from its deadlines, as a timer would, until it
// finishes or stopAt passes. The first send is the Start.
Outcome Drive(StunTransaction* t, int64_t stopAt = 1000000) {
    Outcome run;
    t->Start(0);
    run.sends.push_back(0);
    while (t->IsWaiting() && t->NextDeadlineMs() <= stopAt) {
        const int64_t now = t->NextDeadlineMs();
        switch (t->OnTimer(now)) {
        case StunTransaction::Action::kSend:
            run.sends.push_back(now);
            break;
        case StunTransaction::Action::kGiveUp:
            run.gaveUpAt = now;
            break;
        case StunTransaction::Action::kNone:
            ADD_FAILURE() << "nothing due at the deadline " << now;
            return run;
        }
    }
    return run;
}

TEST(StunTransactionTest, DefaultScheduleDoublesThenGivesUp) {
    StunTransaction t;
    const Outcome run = Drive(&t);
    EXPECT_EQ(run.sends, (std::vector<int64_t>{0, 500, 1500, 3500, 7500, 15500, 31500}));
    EXPECT_EQ(run.gaveUpAt, 39500);
    EXPECT_EQ(t.GetState(), StunTransaction::State::kTimedOut);
    EXPECT_EQ(t.Sends(), 7u);
    EXPECT_EQ(t.NextDeadlineMs(), -1);
    EXPECT_EQ(t.OnTimer(100000), StunTransaction::Action::kNone);
}

TEST(StunTransactionTest, OtherSchedules) {
    StunTransaction shortOne(StunTransaction::Schedule{100, 3, 4});
    Outcome run = Drive(&shortOne);
    EXPECT_EQ(run.sends, (std::vector<int64_t>{0, 100, 300}));
    EXPECT_EQ(run.gaveUpAt, 700);

    StunTransaction once(StunTransaction::Schedule{250, 1, 2});
    run = Drive(&once);
    EXPECT_EQ(run.sends, (std::vector<int64_t>{0}));
    EXPECT_EQ(run.gaveUpAt, 500);
}

TEST(StunTransactionTest, ResponseEndsItAndNothingMoreIsSent) {
    StunTransaction t;
    const Outcome run = Drive(&t, 2000);
    EXPECT_EQ(run.sends, (std::vector<int64_t>{0, 500, 1500}));
    t.OnResponse();
    EXPECT_EQ(t.GetState(), StunTransaction::State::kSucceeded);
    EXPECT_EQ(t.NextDeadlineMs(), -1);
    EXPECT_EQ(t.OnTimer(3500), StunTransaction::Action::kNone);
    t.OnResponse();  // a duplicate answer changes nothing
    EXPECT_EQ(t.GetState(), StunTransaction::State::kSucceeded);
}

TEST(StunTransactionTest, EarlyAndLateTimers) {
    StunTransaction t;
    t.Start(1000);
    EXPECT_EQ(t.OnTimer(1499), StunTransaction::Action::kNone);
    EXPECT_EQ(t.Sends(), 1u);
    // Held back 300 ms by pacing: the next interval counts from the
    // actual send.
    EXPECT_EQ(t.OnTimer(1800), StunTransaction::Action::kSend);
    EXPECT_EQ(t.NextDeadlineMs(), 2800);
    EXPECT_EQ(t.OnTimer(2800), StunTransaction::Action::kSend);
    EXPECT_EQ(t.NextDeadlineMs(), 4800);
}

TEST(StunTransactionTest, CancelAndRestart) {
    StunTransaction t;
    t.Start(0);
    t.Cancel();
    EXPECT_EQ(t.GetState(), StunTransaction::State::kIdle);
    EXPECT_EQ(t.OnTimer(500), StunTransaction::Action::kNone);
    const Outcome run = Drive(&t);  // a restart runs the whole schedule again
    EXPECT_EQ(run.sends.size(), 7u);
    EXPECT_EQ(run.gaveUpAt, 39500);
}

}  // namespace
}  // namespace p2p
