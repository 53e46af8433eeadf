#include "p2p/base/liveness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace p2p;

namespace {

// An owner whose callback may delete it, as a socket's reader may.
class Owner {
public:
    std::function<void()> callback;
    int afterCallback = 0;

    void Call() {
        const LivenessGuard alive(m_liveness);
        callback();
        if (!alive) return;
        ++afterCallback;
    }
    void End() { m_liveness.End(); }
    LivenessGuard Guard() const { return LivenessGuard(m_liveness); }

private:
    LivenessToken m_liveness;
};

}  // namespace

TEST(Liveness, AGuardTellsWhetherTheCallbackDeletedItsCaller) {
    auto* owner = new Owner;
    owner->callback = [] {};
    owner->Call();
    EXPECT_EQ(1, owner->afterCallback);

    owner->callback = [owner] { delete owner; };
    owner->Call();  // returns without touching the deleted owner
}

TEST(Liveness, NestedCallsAllLearnOfTheDeletion) {
    auto* owner = new Owner;
    int depth = 0;
    std::function<void()> nest = [&] {
        if (++depth < 3)
            owner->Call();  // the callback calls in again
        else
            delete owner;
    };
    owner->callback = nest;
    owner->Call();
    EXPECT_EQ(3, depth);
}

TEST(Liveness, AGuardKeptAnywhereOutlivesItsOwner) {
    auto owner = std::make_unique<Owner>();
    LivenessGuard kept = owner->Guard();
    const LivenessGuard copy = kept;
    LivenessGuard assigned;
    EXPECT_FALSE(assigned);  // a default guard watches nothing
    assigned = copy;
    assigned = assigned;
    EXPECT_TRUE(kept);
    EXPECT_TRUE(copy);
    EXPECT_TRUE(assigned);

    owner.reset();
    EXPECT_FALSE(kept);
    EXPECT_FALSE(copy);
    EXPECT_FALSE(assigned);
    kept = LivenessGuard();
    EXPECT_FALSE(kept);
}

TEST(Liveness, EndStopsEarlierGuardsAndLaterOnesLiveAgain) {
    auto owner = std::make_unique<Owner>();
    const LivenessGuard former = owner->Guard();
    owner->End();
    owner->End();  // twice changes nothing
    EXPECT_FALSE(former);

    const LivenessGuard next = owner->Guard();
    EXPECT_TRUE(next);
    EXPECT_FALSE(former);

    // A callback that starts the owner over counts as an end for the call.
    owner->callback = [&] { owner->End(); };
    owner->Call();
    EXPECT_EQ(0, owner->afterCallback);
    EXPECT_FALSE(next);

    const LivenessGuard last = owner->Guard();
    owner.reset();
    EXPECT_FALSE(last);
}
