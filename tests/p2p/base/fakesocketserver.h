// A socket server for queue tests: counts wake-ups and waits, and lets
// the queue's clock jump by the time a wait asks for.
#pragma once

#include "p2p/base/clock.h"
#include "p2p/base/socketserver.h"

#include <chrono>
#include <thread>
#include <vector>

class FakeClock : public p2p::Clock {
public:
    int64_t Milliseconds() override { return now; }
    int64_t now = 1000;
};

class FakeSocketServer : public p2p::SocketServer {
public:
    explicit FakeSocketServer(FakeClock* clock = nullptr) : m_clock(clock) {}

    p2p::Socket* CreateSocket(int /*type*/) override { return nullptr; }
    p2p::AsyncSocket* CreateAsyncSocket(int /*type*/) override { return nullptr; }
    bool Wait(int cms, bool /*process_io*/) override {
        waits.push_back(cms);
        if (cms > 0) {
            // With a fake clock time jumps; with the real one, really wait.
            if (m_clock)
                m_clock->now += cms;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(cms));
        }
        return cms != kForever;  // nothing could ever wake a forever wait here
    }
    void WakeUp() override { ++wakeups; }

    int wakeups = 0;
    std::vector<int> waits;

private:
    FakeClock* m_clock;
};
