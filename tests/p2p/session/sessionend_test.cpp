// The end of a session is final: a handler of an outgoing message may end
// the session the message came from, and a message that the signalling
// cannot send ends its session at once, with an error for its stream.
#include "tests/p2p/session/sessionfixture.h"

#include "p2p/session/sessionconstants.h"
#include "p2p/xml/xmlelement.h"
#include "p2p/xmpp/constants.h"

using namespace p2p;

namespace {

constexpr char kBobsPhone[] = "bob@example.net/phone";

std::string StanzaTo(const std::string& text) {
    std::unique_ptr<XmlElement> stanza = XmlElement::ForStr(text);
    return stanza ? stanza->Attr(QN_TO) : std::string();
}

class SessionEndTest : public SessionTest {
protected:
    void CreateAliceTunnel() {
        StreamInterface* stream = alice->client->CreateTunnel(Jid(kBob), "<x/>");
        ASSERT_TRUE(stream);
        outgoing = std::make_unique<StreamDriver>(stream);
    }
    // Alice's session ends from inside the send of its `type` message to
    // `to`; `channel` is then the channel that session has.
    void EndAliceWhileSending(const std::string& type, const std::string& to) {
        alice->onSend = [this, type, to](const std::string& text) {
            if (SessionAttr(text, "type") != type || StanzaTo(text) != to || alice->created.empty()) return;
            channel = network.channels.back();
            alice->created[0]->Terminate("cancel", kErrorAborted);
        };
    }

    // Alice's session stayed ended and its channel never connected; her
    // stream hears of the end, even one that came before CreateTunnel
    // returned. Looked at while the ended session waits for its destruction.
    void ExpectAliceEndedForGood() {
        ASSERT_TRUE(channel);
        Session* session = alice->created.at(0);
        EXPECT_TRUE(session->IsEnded());
        EXPECT_EQ(Session::STATE_SENTTERMINATE, session->state());
        EXPECT_FALSE(channel->connected());
        ASSERT_TRUE(RunUntil([&] { return outgoing->closes > 0; }, 1000));
        EXPECT_EQ(kErrorAborted, outgoing->closeError);
        EXPECT_EQ(0, outgoing->opens);
        EXPECT_EQ(0u, alice->manager->session_count());
    }

    FakeChannel* channel = nullptr;
};

}  // namespace

TEST_F(SessionEndTest, EndedWhileItsInitiateGoesOutStaysEndedAndNeverConnects) {
    EndAliceWhileSending("initiate", kBob);
    CreateAliceTunnel();
    ExpectAliceEndedForGood();
}

TEST_F(SessionEndTest, EndedWhileItsAcceptGoesOutStaysEnded) {
    Session* bobs = nullptr;
    bob->onSend = [&](const std::string& text) {
        if (SessionAttr(text, "type") != "accept") return;
        bobs = bob->offers.at(0).session;
        bobs->Terminate("cancel", kErrorAborted);
    };
    CreateAliceTunnel();
    ASSERT_TRUE(RunUntil([&] { return bobs != nullptr; }));
    EXPECT_TRUE(bobs->IsEnded());
    EXPECT_EQ(Session::STATE_SENTTERMINATE, bobs->state());
    ASSERT_TRUE(RunUntil([&] { return outgoing->closes && bob->accepted && bob->accepted->closes; }, 1000));
    EXPECT_EQ(kErrorAborted, bob->accepted->closeError);
    EXPECT_EQ(kErrorReset, outgoing->closeError);  // Bob's terminate reached Alice
    EXPECT_EQ(0, outgoing->opens + bob->accepted->opens);
    EXPECT_EQ(0u, bob->manager->session_count());
}

TEST_F(SessionEndTest, EndedWhileFollowingARedirectStaysEndedAndNeverConnects) {
    bob->answer = Side::kIgnore;
    EndAliceWhileSending("initiate", kBobsPhone);
    CreateAliceTunnel();
    ASSERT_TRUE(RunUntil([&] { return !bob->offers.empty(); }));
    ASSERT_TRUE(bob->offers[0].session->Redirect(Jid(kBobsPhone)));
    // Right after the redirect was handled.
    ASSERT_TRUE(RunUntil([&] { return channel != nullptr; }));
    ExpectAliceEndedForGood();
}

namespace {

struct Undelivered {
    const char* type;
    bool fromAlice;  // else Bob's messages of that type cannot be sent
    int aliceError;
    int bobError;    // 0: Bob never had a stream
};

class UndeliveredTest : public SessionTest, public testing::WithParamInterface<Undelivered> {};

}  // namespace

TEST_P(UndeliveredTest, EndsTheSessionAtOnceWithAnError) {
    const Undelivered& c = GetParam();
    (c.fromAlice ? alice : bob)->undeliverable.insert(c.type);
    StreamInterface* stream = alice->client->CreateTunnel(Jid(kBob), "<x/>");
    ASSERT_TRUE(stream);
    outgoing = std::make_unique<StreamDriver>(stream);
    // Within a second, long before the session timeout.
    ASSERT_TRUE(RunUntil([&] { return outgoing->closes && (!c.bobError || (bob->accepted && bob->accepted->closes)); },
                         1000));
    EXPECT_EQ(c.aliceError, outgoing->closeError);
    EXPECT_EQ(0, outgoing->opens);
    if (c.bobError) {
        EXPECT_EQ(c.bobError, bob->accepted->closeError);
        EXPECT_EQ(0, bob->accepted->opens);
    } else {
        EXPECT_TRUE(bob->offers.empty());
    }
    RunReady();
    EXPECT_EQ(0u, alice->manager->session_count());
    EXPECT_EQ(0u, bob->manager->session_count());
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, UndeliveredTest,
    testing::Values(Undelivered{"initiate", true, kErrorUnreachable, 0},
                    // Bob's terminate still reaches Alice.
                    Undelivered{"accept", false, kErrorReset, kErrorUnreachable},
                    Undelivered{"candidates", true, kErrorUnreachable, kErrorReset}),
    [](const testing::TestParamInfo<Undelivered>& info) { return std::string(info.param.type); });

TEST_F(SessionTest, MessagesThatEndTheSessionEndItOnceWhenTheyCannotBeSent) {
    // Alice's candidates fail, and so does the terminate that follows.
    alice->undeliverable = {"candidates", "terminate"};
    StreamInterface* stream = alice->client->CreateTunnel(Jid(kBob), "<x/>");
    ASSERT_TRUE(stream);
    outgoing = std::make_unique<StreamDriver>(stream);
    ASSERT_TRUE(RunUntil([&] { return outgoing->closes > 0; }, 1000));
    EXPECT_EQ(kErrorUnreachable, outgoing->closeError);
    EXPECT_EQ(1u, alice->SentOfType("terminate").size());

    // Bob declines the next tunnel, and neither his reject nor a terminate
    // goes out: the session ends as declined, once.
    alice->undeliverable.clear();
    bob->answer = Side::kDecline;
    bob->undeliverable = {"reject", "terminate"};
    bob->sent.clear();
    outgoing = std::make_unique<StreamDriver>(alice->client->CreateTunnel(Jid(kBob), "<y/>"));
    ASSERT_TRUE(RunUntil([&] { return bob->offers.size() == 2; }, 1000));
    EXPECT_EQ(1u, bob->SentOfType("reject").size());
    EXPECT_TRUE(bob->SentOfType("terminate").empty());
    EXPECT_EQ(kErrorRefused, bob->offers[1].session->error());
}
