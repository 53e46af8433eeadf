// The talkrelay program itself, run as a child process as the demo runs it.
#include <gtest/gtest.h>

#include "host/relay/relayclient.h"
#include "tests/common/relayprocess.h"
#include "tests/host/relay/relaytesthelpers.h"

TEST(TalkRelayProgram, RelaysBetweenHostsAndItsEndFailsTheirSends) {
    CWinsock winsock;
    CRelayProcess relay;
    ASSERT_NE(0, relay.Port()) << relay.Error();

    CRecordingEvents aliceEvents, bobEvents;
    CTalkRelayClient alice(&aliceEvents), bob(&bobEvents);
    ASSERT_EQ(S_OK, alice.Connect(relay.Port(), L"alice"));
    ASSERT_EQ(S_OK, bob.Connect(relay.Port(), L"bob"));
    ASSERT_EQ(S_OK, alice.Send(L"bob", L"<b>hi</b> \u00E9"));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), alice.Send(L"carol", L"hi"));
    ASSERT_TRUE(PumpUntil([&] { return bobEvents.messages.size() == 1; }));
    EXPECT_TRUE(bobEvents.messages[0].second == CString(L"<b>hi</b> \u00E9"));

    relay.Kill();
    ASSERT_TRUE(PumpUntil([&] { return aliceEvents.closed == 1 && bobEvents.closed == 1; }));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED), alice.Send(L"bob", L"anyone?"));
}
