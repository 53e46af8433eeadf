#include "p2p/base/deferredsignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace p2p;

namespace {

// An object whose entry point runs a script of its own steps; each step may
// defer a signal, call in again or delete the object. `log` outlives it.
class Owner {
public:
    explicit Owner(std::vector<std::string>* log) : m_log(log) {}
    ~Owner() { m_log->push_back("deleted"); }

    void Enter(const std::function<void(Owner*)>& body) {
        const DeferredSignals::Call call(m_signals);
        body(this);
        m_log->push_back("returned");
    }
    // Logs `name` when raised, then runs `slot`.
    void Raise(const std::string& name, std::function<void()> slot = nullptr) {
        m_signals.Defer([this, name, slot] {
            m_log->push_back(name + "=" + std::to_string(state));
            if (slot) slot();
        });
    }

    int state = 0;

private:
    std::vector<std::string>* m_log;
    DeferredSignals m_signals;
};

using Log = std::vector<std::string>;

}  // namespace

TEST(DeferredSignals, RaisedInOrderWhenTheOutermostCallReturns) {
    Log log;
    Owner owner(&log);
    owner.Enter([&](Owner* self) {
        self->Raise("a");
        self->Enter([](Owner* inner) { inner->Raise("b"); });
        self->Raise("c");
        self->state = 7;  // read when raised, not when deferred
    });
    EXPECT_EQ((Log{"returned", "returned", "a=7", "b=7", "c=7"}), log);

    log.clear();
    owner.Raise("outside");  // no call open: at once
    EXPECT_EQ((Log{"outside=7"}), log);
}

TEST(DeferredSignals, ASlotThatCallsInRaisesItsOwnBeforeTheRest) {
    Log log;
    Owner owner(&log);
    owner.Enter([&](Owner* self) {
        self->Raise("a", [&] {
            owner.Enter([](Owner* inner) { inner->Raise("nested"); });
            owner.Raise("loose");  // deferred while raising, outside a call
        });
        self->Raise("b");
    });
    EXPECT_EQ((Log{"returned", "a=0", "returned", "nested=0", "loose=0", "b=0"}), log);
}

TEST(DeferredSignals, ASlotThatDeletesTheOwnerEndsTheRaising) {
    Log log;
    auto* owner = new Owner(&log);
    owner->Enter([&](Owner* self) {
        self->Raise("a", [&] { delete owner; });
        self->Raise("b");
    });
    EXPECT_EQ((Log{"returned", "a=0", "deleted"}), log);

    // The same from a signal raised at once, outside any call.
    log.clear();
    owner = new Owner(&log);
    owner->Raise("c", [&] { delete owner; });
    EXPECT_EQ((Log{"c=0", "deleted"}), log);
}
