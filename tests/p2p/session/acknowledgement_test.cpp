// Acknowledgements of received session messages, and the message types
// that a plain tunnel never sends.
#include "tests/p2p/session/sessionfixture.h"

#include "p2p/session/sessionconstants.h"
#include "p2p/xml/xmlelement.h"
#include "p2p/xmpp/constants.h"

using namespace p2p;

namespace {

// Alice's initiate, held back from Bob.
class AckTest : public SessionTest {
protected:
    std::string HoldInitiate() {
        alice->deliverToPeer = false;
        StreamInterface* stream = alice->client->CreateTunnel(Jid(kBob), "<x/>");
        outgoing = std::make_unique<StreamDriver>(stream);
        const std::vector<std::string> initiates = alice->SentOfType("initiate");
        return initiates.empty() ? std::string() : initiates[0];
    }
    static std::string WithIqId(const std::string& text, const char* id) {
        std::unique_ptr<XmlElement> stanza = XmlElement::ForStr(text);
        stanza->SetAttr(QN_ID, id);
        return stanza->Str();
    }
    // A stanza of Alice's session with Bob of another type, as Bob sends.
    std::string FromBob(const std::string& type, const std::string& extra = std::string(),
                        const std::string& initiator = kAlice) {
        return "<iq xmlns=\"jabber:client\" type=\"set\" to=\"" + std::string(kAlice) +
               "\"><session xmlns=\"urn:dromlet:p2p:session\" type=\"" + type + "\" id=\"" + sid +
               "\" initiator=\"" + initiator + "\">" + extra + "</session></iq>";
    }
    std::string sid;
};

void ExpectAck(const SentStanza& sent, const std::string& to, const std::string& id) {
    EXPECT_EQ(1, sent.flag);
    std::unique_ptr<XmlElement> ack = XmlElement::ForStr(sent.text);
    ASSERT_TRUE(ack);
    EXPECT_EQ(QN_IQ, ack->Name());
    ASSERT_EQ(3u, ack->Attrs().size());
    EXPECT_EQ(QN_TYPE, ack->Attrs()[0].name);
    EXPECT_EQ(STR_RESULT, ack->Attrs()[0].value);
    EXPECT_EQ(QN_TO, ack->Attrs()[1].name);
    EXPECT_EQ(to, ack->Attrs()[1].value);
    EXPECT_EQ(QN_ID, ack->Attrs()[2].name);
    EXPECT_EQ(id, ack->Attrs()[2].value);
    EXPECT_FALSE(ack->FirstChild());
}

}  // namespace

TEST_F(AckTest, AcceptGoesOutBeforeTheAcknowledgementOfTheInitiate) {
    const std::string initiate = HoldInitiate();
    ASSERT_FALSE(initiate.empty());
    EXPECT_EQ("", SessionAttr(initiate, "initiator"));  // this side does not know its address
    bob->deliverToPeer = false;
    bob->Deliver(initiate, kAlice);
    ASSERT_GE(bob->sent.size(), 2u);
    EXPECT_EQ(0, bob->sent[0].flag);
    EXPECT_EQ("accept", SessionAttr(bob->sent[0].text, "type"));
    EXPECT_EQ(kAlice, SessionAttr(bob->sent[0].text, "initiator"));
    ExpectAck(bob->sent[1], kAlice, "");
    EXPECT_EQ(2u, bob->sent.size());  // candidates come later, from the transport
}

TEST_F(AckTest, AcknowledgementKeepsTheReceivedId) {
    const std::string initiate = HoldInitiate();
    bob->deliverToPeer = false;
    bob->Deliver(WithIqId(initiate, "q&7 x"), kAlice);
    ASSERT_EQ(2u, bob->sent.size());
    ExpectAck(bob->sent[1], kAlice, "q&7 x");
}

TEST_F(AckTest, AcknowledgementReachesTheSenderAndIsNotAnswered) {
    OpenTunnel();
    // Every result that Alice got was taken without effect, and none of
    // hers answered one.
    size_t bobAcks = 0;
    for (const SentStanza& s : bob->sent) bobAcks += s.flag == 1;
    EXPECT_GT(bobAcks, 1u);
    size_t aliceAcks = 0;
    for (const SentStanza& s : alice->sent) aliceAcks += s.flag == 1;
    // Bob sent accept and candidates; Alice acknowledged exactly those.
    EXPECT_EQ(bob->SentOfType("accept").size() + bob->SentOfType("candidates").size(), aliceAcks);
    EXPECT_EQ(1, outgoing->opens);
}

TEST_F(AckTest, AcceptIsAcknowledgedBeforeTheSessionActsOnIt) {
    const std::string initiate = HoldInitiate();
    bob->deliverToPeer = false;
    bob->Deliver(initiate, kAlice);
    const std::string accept = bob->sent.at(0).text;
    sid = SessionAttr(accept, "id");
    Session* session = alice->manager->FindSession(sid, kAlice, Jid(kBob));
    ASSERT_TRUE(session);
    struct Watch : has_slots<> {
        Side* side;
        std::vector<SentStanza> sentAtAccept;
        void On(Session*, Session::State state) {
            if (state == Session::STATE_RECEIVEDACCEPT) sentAtAccept = side->sent;
        }
    } watch;
    watch.side = alice.get();
    session->SignalState.connect(&watch, &Watch::On);
    alice->sent.clear();
    alice->Deliver(accept, kBob);
    ASSERT_EQ(1u, watch.sentAtAccept.size());
    ExpectAck(watch.sentAtAccept[0], kBob, "");
    EXPECT_EQ(1u, alice->sent.size());
    // A second accept is a replay: no acknowledgement, no change.
    alice->Deliver(accept, kBob);
    EXPECT_EQ(1u, alice->sent.size());
    EXPECT_EQ(Session::STATE_RECEIVEDACCEPT, session->state());
}

TEST_F(AckTest, NothingAnswersAResultAStanzaWithoutSessionOrAnUnknownTerminate) {
    OpenTunnel();
    alice->sent.clear();
    bob->sent.clear();
    const std::string unknownTerminate =
        "<iq xmlns=\"jabber:client\" type=\"set\"><session xmlns=\"urn:dromlet:p2p:session\" "
        "type=\"terminate\" id=\"NoSuchSession00\" initiator=\"\"/></iq>";
    bob->Deliver(unknownTerminate, kAlice);
    bob->Deliver("<iq xmlns=\"jabber:client\" type=\"set\"><query xmlns=\"jabber:iq:version\"/></iq>", kAlice);
    bob->Deliver("<iq xmlns=\"jabber:client\" type=\"result\" id=\"\"/>", kAlice);
    // A result naming the live session changes nothing either.
    Session* session = bob->offers.at(0).session;
    const Session::State state = session->state();
    bob->Deliver("<iq xmlns=\"jabber:client\" type=\"result\"><session xmlns=\"urn:dromlet:p2p:session\" "
                 "type=\"terminate\" id=\"" + session->id() + "\" initiator=\"\"/></iq>",
                 kAlice);
    RunReady();
    EXPECT_TRUE(bob->sent.empty());
    EXPECT_EQ(state, session->state());
    EXPECT_EQ(1u, bob->manager->session_count());
    EXPECT_EQ(0, bob->accepted->closes);
}

TEST_F(AckTest, ModifyIsTakenOnceAcceptedAndChangesNothingElse) {
    OpenTunnel();
    Session* session = bob->offers.at(0).session;
    bob->sent.clear();
    const std::string modify =
        "<iq xmlns=\"jabber:client\" type=\"set\"><session xmlns=\"urn:dromlet:p2p:session\" type=\"modify\" id=\"" +
        session->id() + "\" initiator=\"\"><description xmlns=\"urn:dromlet:p2p:tunnel\" conversation=\"77\">new"
        "</description></session></iq>";
    bob->Deliver(modify, kAlice);
    ASSERT_EQ(1u, bob->sent.size());
    ExpectAck(bob->sent[0], kAlice, "");
    EXPECT_EQ(Session::STATE_RECEIVEDMODIFY, session->state());
    // The stream goes on.
    outgoing->toSend = "still here";
    outgoing->Pump();
    ASSERT_TRUE(RunUntil([&] { return bob->accepted->received == "still here"; }));
}

TEST_F(AckTest, RedirectToAnotherClientOfTheSamePersonIsFollowed) {
    const std::string initiate = HoldInitiate();
    sid = SessionAttr(initiate, "id");
    alice->sent.clear();
    alice->Deliver(FromBob("redirect", "<target address=\"bob@example.net/laptop\"/>"), kBob);
    ASSERT_EQ(2u, alice->sent.size());
    EXPECT_EQ("initiate", SessionAttr(alice->sent[0].text, "type"));
    EXPECT_EQ(sid, SessionAttr(alice->sent[0].text, "id"));
    EXPECT_NE(std::string::npos, alice->sent[0].text.find("to=\"bob@example.net/laptop\""));
    ExpectAck(alice->sent[1], kBob, "");
    // The old address has no say any more; a second redirect is refused.
    alice->sent.clear();
    alice->Deliver(FromBob("terminate"), kBob);
    EXPECT_TRUE(alice->sent.empty());
    EXPECT_EQ(0, outgoing->closes);
}

TEST_F(AckTest, RedirectToSomeoneElseEndsTheSession) {
    const std::string initiate = HoldInitiate();
    sid = SessionAttr(initiate, "id");
    alice->sent.clear();
    alice->Deliver(FromBob("redirect", "<target address=\"mallory@example.org/x\"/>"), kBob);
    ASSERT_EQ(2u, alice->sent.size());
    EXPECT_EQ("terminate", SessionAttr(alice->sent[0].text, "type"));
    EXPECT_NE(std::string::npos, alice->sent[0].text.find(std::string("to=\"") + kBob));
    ExpectAck(alice->sent[1], kBob, "");
    RunReady();
    EXPECT_EQ(1, outgoing->closes);
    EXPECT_EQ(kErrorRefused, outgoing->closeError);
}

TEST_F(AckTest, RejectAndTerminateAreAcknowledgedBeforeTheSessionEnds) {
    for (const char* type : {"reject", "terminate"}) {
        alice->sent.clear();
        const std::string initiate = HoldInitiate();
        sid = SessionAttr(initiate, "id");
        alice->sent.clear();
        alice->Deliver(FromBob(type), kBob);
        ASSERT_EQ(1u, alice->sent.size()) << type;
        ExpectAck(alice->sent[0], kBob, "");
        RunReady();
        EXPECT_EQ(1, outgoing->closes) << type;
        EXPECT_EQ(std::string(type) == "reject" ? kErrorRefused : kErrorReset, outgoing->closeError);
        outgoing.reset();
    }
}

TEST_F(AckTest, RefusedMessagesTeachTheSessionNoOtherNameForItsInitiator) {
    const std::string initiate = HoldInitiate();
    ASSERT_EQ(1u, alice->created.size());
    Session* session = alice->created[0];
    sid = SessionAttr(initiate, "id");
    bob->deliverToPeer = false;
    bob->Deliver(initiate, kAlice);
    const std::string accept = bob->SentOfType("accept").at(0);

    // From Bob, naming Alice another way, and refused: one by its
    // description, one by the session's state.
    const std::string other = "alice@example.net/other";
    const std::string refused[] = {
        FromBob("accept", "<description xmlns=\"urn:dromlet:p2p:tunnel\" conversation=\"0\"/>", other),
        FromBob("modify", "<description xmlns=\"urn:dromlet:p2p:tunnel\" conversation=\"5\"/>", other),
    };
    for (const std::string& text : refused) {
        alice->sent.clear();
        alice->Deliver(text, kBob);
        EXPECT_TRUE(alice->sent.empty()) << text;
        EXPECT_FALSE(session->accepted());
    }
    // The genuine accept is still taken.
    alice->sent.clear();
    alice->Deliver(accept, kBob);
    ASSERT_FALSE(alice->sent.empty());
    ExpectAck(alice->sent[0], kBob, "");
    EXPECT_TRUE(session->accepted());
    EXPECT_EQ(Session::STATE_RECEIVEDACCEPT, session->state());
}
