#include <gtest/gtest.h>

#include <string>

#include "host/relay/relayserver.h"
#include "tests/host/relay/relaytesthelpers.h"

using relay::CRelayFrame;
using relay::FrameType;

namespace {

class RelayServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, m_server.Start(0)); }

    // A connection that said hello as `address` and was accepted.
    void Join(CRawConnection& connection, const std::string& address) {
        ASSERT_TRUE(connection.Connect(m_server.GetPort()));
        ASSERT_EQ(long{relay::kWelcomeAccepted}, connection.Hello(address));
    }

    CWinsock m_winsock;
    CTalkRelayServer m_server;
};

}  // namespace

TEST_F(RelayServerTest, DeliversInOrderAndAnswersEachSend) {
    CRawConnection alice, bob;
    Join(alice, "alice");
    Join(bob, "bob");
    for (uint32_t id = 1; id <= 50; ++id)
        ASSERT_TRUE(alice.SendFrame(CRelayFrame::Send(id, "bob", "message " + std::to_string(id))));
    for (uint32_t id = 1; id <= 50; ++id) {
        CRelayFrame result, delivered;
        ASSERT_TRUE(alice.ReadFrame(result));
        EXPECT_EQ(FrameType::Result, result.type);
        EXPECT_EQ(id, result.number);
        EXPECT_EQ(uint32_t{relay::kResultDelivered}, result.status);
        ASSERT_TRUE(bob.ReadFrame(delivered));
        EXPECT_EQ(FrameType::Deliver, delivered.type);
        EXPECT_EQ("alice", delivered.address);
        EXPECT_EQ("message " + std::to_string(id), delivered.text);
    }
}

TEST_F(RelayServerTest, SendAnswersNoSuchAddressOrRefusedAndKeepsTheConnection) {
    CRawConnection alice;
    Join(alice, "alice");
    struct Case {
        std::string to, text;
        uint32_t status;
    };
    const Case cases[] = {
        {"nobody", "hello", relay::kResultNoSuchAddress},
        {"Alice", "letter case counts", relay::kResultNoSuchAddress},
        {"alice", "bad \xC3", relay::kResultRefused},
        {"alice", std::string(relay::kMaxText + 1, 'x'), relay::kResultRefused},
        {"alice", "to myself", relay::kResultDelivered},
    };
    uint32_t id = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(alice.SendFrame(CRelayFrame::Send(++id, c.to, c.text)));
        CRelayFrame frame;
        ASSERT_TRUE(alice.ReadFrame(frame));
        if (frame.type == FrameType::Deliver) {
            EXPECT_EQ("to myself", frame.text);
            ASSERT_TRUE(alice.ReadFrame(frame));
        }
        EXPECT_EQ(FrameType::Result, frame.type);
        EXPECT_EQ(id, frame.number);
        EXPECT_EQ(c.status, frame.status) << c.to << " " << c.text.substr(0, 20);
    }
}

TEST_F(RelayServerTest, SecondHelloForAnAddressIsRefusedAndTheFirstKeepsIt) {
    CRawConnection first, second, third;
    Join(first, "alice");
    ASSERT_TRUE(second.Connect(m_server.GetPort()));
    EXPECT_EQ(long{relay::kWelcomeAddressTaken}, second.Hello("alice"));
    EXPECT_TRUE(second.WaitClosed());

    Join(third, "carol");
    ASSERT_TRUE(third.SendFrame(CRelayFrame::Send(1, "alice", "still yours")));
    CRelayFrame delivered;
    ASSERT_TRUE(first.ReadFrame(delivered));
    EXPECT_EQ("still yours", delivered.text);

    // Once the first has gone, the address is free again.
    first.Close();
    CRelayFrame result;
    for (uint32_t id = 2;; ++id) {
        ASSERT_TRUE(third.SendFrame(CRelayFrame::Send(id, "alice", "anyone?")));
        ASSERT_TRUE(third.ReadFrame(result));
        if (result.status == relay::kResultNoSuchAddress) break;
        ASSERT_LT(id, 10000u);
    }
    CRawConnection again;
    Join(again, "alice");
}

TEST_F(RelayServerTest, BadHellosAreRefused) {
    const std::string cases[] = {"", std::string(relay::kMaxAddress + 1, 'a'), "bad \xFF"};
    for (const std::string& address : cases) {
        CRawConnection connection;
        ASSERT_TRUE(connection.Connect(m_server.GetPort()));
        EXPECT_EQ(long{relay::kWelcomeBadHello}, connection.Hello(address));
        EXPECT_TRUE(connection.WaitClosed());
    }
    CRawConnection oldVersion;
    ASSERT_TRUE(oldVersion.Connect(m_server.GetPort()));
    CRelayFrame hello = CRelayFrame::Hello("alice");
    hello.number = 2;
    ASSERT_TRUE(oldVersion.SendFrame(hello));
    CRelayFrame welcome;
    ASSERT_TRUE(oldVersion.ReadFrame(welcome));
    EXPECT_EQ(uint32_t{relay::kWelcomeBadHello}, welcome.status);
}

TEST_F(RelayServerTest, BrokenOrOversizedFramesEndTheConnection) {
    struct Case {
        const char* what;
        bool hello;
        std::string bytes;
    };
    std::string sendBeforeHello;
    CRelayFrame::Send(1, "bob", "hi").AppendTo(sendBeforeHello);
    std::string secondHello;
    CRelayFrame::Hello("alice").AppendTo(secondHello);
    std::string welcome;
    CRelayFrame::Welcome(0).AppendTo(welcome);
    const Case cases[] = {
        {"a send before the hello", false, sendBeforeHello},
        {"a second hello", true, secondHello},
        {"a frame only the relay sends", true, welcome},
        // 2 MB announced: refused before the body is read.
        {"an oversized frame", true, std::string("\0\x20\0\0", 4)},
        {"a length of 0", true, std::string("\0\0\0\0", 4)},
        {"an unknown type", true, std::string("\0\0\0\x01\x7F", 5)},
    };
    for (const Case& c : cases) {
        CRawConnection connection;
        ASSERT_TRUE(connection.Connect(m_server.GetPort()));
        if (c.hello) {
            ASSERT_EQ(long{relay::kWelcomeAccepted}, connection.Hello("alice")) << c.what;
        }
        ASSERT_TRUE(connection.SendBytes(c.bytes));
        EXPECT_TRUE(connection.WaitClosed()) << c.what;
    }
    // The relay itself goes on.
    CRawConnection after;
    Join(after, "alice");
}

TEST_F(RelayServerTest, StopClosesEveryConnection) {
    CRawConnection alice;
    Join(alice, "alice");
    m_server.Stop();
    EXPECT_TRUE(alice.WaitClosed());
}
