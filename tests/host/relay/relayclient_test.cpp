#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/relay/relayclient.h"
#include "host/relay/relayserver.h"
#include "tests/host/relay/relaytesthelpers.h"

using relay::CRelayFrame;

namespace {

class RelayClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, m_server.Start(0));
        ASSERT_EQ(S_OK, m_alice.Connect(m_server.GetPort(), L"alice@example.com/sidebar"));
        ASSERT_EQ(S_OK, m_bob.Connect(m_server.GetPort(), L"bob@example.com/sidebar"));
    }

    CWinsock m_winsock;
    CTalkRelayServer m_server;
    CRecordingEvents m_aliceEvents, m_bobEvents;
    CTalkRelayClient m_alice{&m_aliceEvents};
    CTalkRelayClient m_bob{&m_bobEvents};
};

}  // namespace

TEST_F(RelayClientTest, TextsArriveInOrderUnchangedOnTheConnectingThread) {
    const CString texts[] = {
        L"<text xmlns=\"urn:x\">a &amp; b &lt; c</text>",
        L"quotes \" and ' and <, >, &",
        L"caf\u00E9 \u4E2D\u6587",
        L"\U0001F600 a surrogate pair",
        CString(L"embedded\0NUL", 12),
        L"",
        L"line one\r\nline two",
    };
    for (const CString& text : texts) ASSERT_EQ(S_OK, m_alice.Send(L"bob@example.com/sidebar", text));
    // And one the other way, interleaved with nothing.
    ASSERT_EQ(S_OK, m_bob.Send(L"alice@example.com/sidebar", L"\u00E9\U0001F600"));

    const size_t count = sizeof(texts) / sizeof(texts[0]);
    ASSERT_TRUE(PumpUntil([&] { return m_bobEvents.messages.size() == count && m_aliceEvents.messages.size() == 1; }));
    for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(m_bobEvents.messages[i].first == CString(L"alice@example.com/sidebar"));
        EXPECT_TRUE(m_bobEvents.messages[i].second == texts[i]) << i;
        EXPECT_EQ(GetCurrentThreadId(), m_bobEvents.threads[i]);
    }
    EXPECT_TRUE(m_aliceEvents.messages[0].first == CString(L"bob@example.com/sidebar"));
    EXPECT_TRUE(m_aliceEvents.messages[0].second == CString(L"\u00E9\U0001F600"));
    EXPECT_EQ(0, m_bobEvents.closed);
}

TEST_F(RelayClientTest, AModalLoopInTheHandlerLetsTheNextMessagesThroughInOrder) {
    bool nested = false;
    m_bobEvents.onMessage = [&] {
        if (nested) return;
        nested = true;
        // The first message's handler runs a loop until the rest arrived.
        EXPECT_TRUE(PumpUntil([&] { return m_bobEvents.messages.size() == 3; }));
    };
    for (const wchar_t* text : {L"one", L"two", L"three"}) ASSERT_EQ(S_OK, m_alice.Send(L"bob@example.com/sidebar", text));
    ASSERT_TRUE(PumpUntil([&] { return m_bobEvents.messages.size() == 3; }));
    EXPECT_TRUE(m_bobEvents.messages[0].second == CString(L"one"));
    EXPECT_TRUE(m_bobEvents.messages[1].second == CString(L"two"));
    EXPECT_TRUE(m_bobEvents.messages[2].second == CString(L"three"));
}

TEST_F(RelayClientTest, SendFailsClearlyAndSendsNothingForBadInput) {
    struct Case {
        const char* what;
        CString to, text;
        HRESULT expected;
    };
    const Case cases[] = {
        {"nobody has the address", L"carol@example.com", L"hi", HRESULT_FROM_WIN32(ERROR_NOT_FOUND)},
        {"letter case counts", L"Bob@example.com/sidebar", L"hi", HRESULT_FROM_WIN32(ERROR_NOT_FOUND)},
        {"no address", L"", L"hi", E_INVALIDARG},
        {"a lone surrogate", L"bob@example.com/sidebar", L"bad \xD800 text",
         HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)},
        {"too long for a frame", L"bob@example.com/sidebar", CString(L'x', static_cast<int>(relay::kMaxText) + 1),
         HRESULT_FROM_WIN32(ERROR_MESSAGE_EXCEEDS_MAX_SIZE)},
        {"longest text", L"bob@example.com/sidebar", CString(L'x', static_cast<int>(relay::kMaxText)), S_OK},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, m_alice.Send(c.to, c.text)) << c.what;
    ASSERT_TRUE(PumpUntil([&] { return m_bobEvents.messages.size() == 1; }));
    EXPECT_EQ(static_cast<int>(relay::kMaxText), m_bobEvents.messages[0].second.GetLength());
    EXPECT_TRUE(m_alice.IsConnected());
}

TEST_F(RelayClientTest, ASecondHostWithTheSameAddressIsRefused) {
    CRecordingEvents events;
    CTalkRelayClient twin(&events);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), twin.Connect(m_server.GetPort(), L"bob@example.com/sidebar"));
    EXPECT_FALSE(twin.IsConnected());
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED), twin.Send(L"alice@example.com/sidebar", L"hi"));
    EXPECT_EQ(S_OK, m_alice.Send(L"bob@example.com/sidebar", L"still bob"));
    ASSERT_TRUE(PumpUntil([&] { return m_bobEvents.messages.size() == 1; }));
}

TEST_F(RelayClientTest, ARelayThatGoesAwayEndsTheConnectionAfterTheMessagesBeforeIt) {
    ASSERT_EQ(S_OK, m_alice.Send(L"bob@example.com/sidebar", L"last words"));
    m_server.Stop();
    ASSERT_TRUE(PumpUntil([&] { return m_bobEvents.closed == 1 && m_aliceEvents.closed == 1; }));
    EXPECT_EQ(1u, m_bobEvents.messagesBeforeClose);
    EXPECT_FALSE(m_alice.IsConnected());
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED), m_alice.Send(L"bob@example.com/sidebar", L"anyone?"));
    // Told once only.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(1, m_bobEvents.closed);
}

TEST(RelayClient, CloseEndsWithoutTellingAndMayConnectAgain) {
    CWinsock winsock;
    CTalkRelayServer server;
    ASSERT_EQ(S_OK, server.Start(0));
    CRecordingEvents events;
    CTalkRelayClient client(&events);
    ASSERT_EQ(S_OK, client.Connect(server.GetPort(), L"alice"));
    EXPECT_EQ(E_UNEXPECTED, client.Connect(server.GetPort(), L"alice"));
    client.Close();
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED), client.Send(L"alice", L"hi"));
    // The relay has let go of the address once it sees the close.
    HRESULT hr;
    while ((hr = client.Connect(server.GetPort(), L"alice")) == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)) {
    }
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(S_OK, client.Send(L"alice", L"to myself"));
    ASSERT_TRUE(PumpUntil([&] { return events.messages.size() == 1; }));
    EXPECT_EQ(0, events.closed);
}

TEST(RelayClient, ConnectWithoutARelayFails) {
    CWinsock winsock;
    USHORT port;
    {
        CTalkRelayServer server;
        ASSERT_EQ(S_OK, server.Listen(0));
        port = server.GetPort();
    }
    CRecordingEvents events;
    CTalkRelayClient client(&events);
    EXPECT_TRUE(FAILED(client.Connect(port, L"alice")));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(E_INVALIDARG, client.Connect(port, L""));
}

// A relay that dies while a Send waits: the Send ends with the connection,
// not with its timeout (set far beyond the test's own limit).
TEST(RelayClient, ASendInFlightFailsWhenTheRelayDies) {
    CWinsock winsock;
    CScriptedRelay relay([](CRawConnection& connection) {
        AcceptHello(connection);
        CRelayFrame send;
        connection.ReadFrame(send);
        connection.Close();
    });
    CRecordingEvents events;
    CTalkRelayClient client(&events);
    client.SetTimeout(10 * 60 * 1000);
    ASSERT_EQ(S_OK, client.Connect(relay.Port(), L"alice"));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED), client.Send(L"bob", L"hello?"));
    ASSERT_TRUE(PumpUntil([&] { return events.closed == 1; }));
}

TEST(RelayClient, ARelayThatNeverAnswersTimesOut) {
    CWinsock winsock;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CScriptedRelay relay([done](CRawConnection& connection) {
        AcceptHello(connection);
        WaitForSingleObject(done, 10000);
    });
    CRecordingEvents events;
    CTalkRelayClient client(&events);
    client.SetTimeout(100);
    ASSERT_EQ(S_OK, client.Connect(relay.Port(), L"alice"));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_TIMEOUT), client.Send(L"bob", L"hello?"));
    // The connection itself stays.
    EXPECT_TRUE(client.IsConnected());
    SetEvent(done);
    client.Close();
    CloseHandle(done);
}

TEST(RelayClient, BadFramesFromTheRelayEndTheConnection) {
    CWinsock winsock;
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badText;
    CRelayFrame::Deliver("bob", "bad \xC3").AppendTo(badText);
    std::string noSender;
    CRelayFrame::Deliver("", "from nobody").AppendTo(noSender);
    std::string hello;
    CRelayFrame::Hello("bob").AppendTo(hello);
    const Case cases[] = {
        {"an oversized frame", std::string("\0\x20\0\0", 4)},
        {"a text that is not UTF-8", badText},
        {"a message without a sender", noSender},
        {"a frame only clients send", hello},
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        CScriptedRelay relay([bytes](CRawConnection& connection) {
            AcceptHello(connection);
            connection.SendBytes(bytes);
            connection.WaitClosed();
        });
        CRecordingEvents events;
        CTalkRelayClient client(&events);
        ASSERT_EQ(S_OK, client.Connect(relay.Port(), L"alice"));
        EXPECT_TRUE(PumpUntil([&] { return events.closed == 1; })) << c.what;
        EXPECT_TRUE(events.messages.empty()) << c.what;
    }
}
