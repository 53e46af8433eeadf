// Stanzas from a hostile or broken peer, against a live tunnel: none
// changes anything, gets an answer, or crashes.
#include "tests/p2p/session/sessionfixture.h"

#include "p2p/session/sessionconstants.h"
#include "p2p/xml/xmlelement.h"

using namespace p2p;

namespace {

struct Hostile {
    const char* what;
    std::string from;
    std::string text;
    bool toAlice = false;  // else to Bob
};

std::string Set(const std::string& session, const std::string& iqAttrs = "type=\"set\"") {
    return "<iq xmlns=\"jabber:client\" " + iqAttrs + ">" + session + "</iq>";
}

std::string Session_(const std::string& attrs, const std::string& body = std::string()) {
    return "<session xmlns=\"urn:dromlet:p2p:session\" " + attrs + ">" + body + "</session>";
}

std::string Candidates(int n) {
    std::string body;
    for (int i = 0; i < n; ++i)
        body += "<candidate xmlns=\"urn:dromlet:p2p:transport\" protocol=\"udp\" address=\"192.0.2.1\" port=\"" +
                std::to_string(1000 + i) + "\"/>";
    return body;
}

const char kTunnelDescription[] = "<description xmlns=\"urn:dromlet:p2p:tunnel\" conversation=\"5\">t</description>";
const char kCarol[] = "carol@example.net/dromlet";

}  // namespace

TEST_F(SessionTest, HostileStanzasChangeNothing) {
    OpenTunnel();
    Session* session = bob->offers.at(0).session;
    const std::string id = "id=\"" + session->id() + "\"";
    const std::string asAlice = "initiator=\"\" " + id;
    const std::string initiate = alice->SentOfType("initiate").at(0);
    const std::string accept = bob->SentOfType("accept").at(0);

    const std::vector<Hostile> table = {
        {"not XML", kAlice, "<iq"},
        {"no namespace", kAlice, "<iq type=\"set\">" + Session_("type=\"terminate\" " + asAlice) + "</iq>"},
        {"type get", kAlice, Set(Session_("type=\"terminate\" " + asAlice), "type=\"get\"")},
        {"two session children", kAlice,
         Set(Session_("type=\"terminate\" " + asAlice) + Session_("type=\"terminate\" " + asAlice))},
        {"session child in another namespace", kAlice,
         Set("<session xmlns=\"urn:other\" type=\"terminate\" " + asAlice + "/>")},
        {"unknown type", kAlice, Set(Session_("type=\"Terminate\" " + asAlice))},
        {"empty id", kAlice, Set(Session_("type=\"terminate\" initiator=\"\" id=\"\""))},
        {"id too long", kAlice, Set(Session_("type=\"terminate\" initiator=\"\" id=\"" + std::string(65, 'a') + "\""))},
        {"id with markup", kAlice, Set(Session_("type=\"terminate\" initiator=\"\" id=\"a&lt;b\""))},
        {"empty sender", "", Set(Session_("type=\"terminate\" " + asAlice))},
        {"invalid sender", "@@", Set(Session_("type=\"terminate\" " + asAlice))},
        {"terminate from someone else", kCarol, Set(Session_("type=\"terminate\" " + asAlice))},
        {"terminate from someone else naming Alice", kCarol,
         Set(Session_("type=\"terminate\" initiator=\"" + std::string(kAlice) + "\" " + id))},
        {"terminate naming Bob as initiator", kAlice,
         Set(Session_("type=\"terminate\" initiator=\"" + std::string(kBob) + "\" " + id))},
        {"candidates from someone else", kCarol, Set(Session_("type=\"candidates\" " + asAlice, Candidates(1)))},
        {"nine candidates", kAlice, Set(Session_("type=\"candidates\" " + asAlice, Candidates(9)))},
        {"candidates without candidates", kAlice, Set(Session_("type=\"candidates\" " + asAlice))},
        {"accept from the initiator", kAlice, Set(Session_("type=\"accept\" " + asAlice, kTunnelDescription))},
        {"reject from the initiator", kAlice, Set(Session_("type=\"reject\" " + asAlice))},
        {"redirect from the initiator", kAlice,
         Set(Session_("type=\"redirect\" " + asAlice, "<target address=\"bob@example.net/x\"/>"))},
        {"modify without description", kAlice, Set(Session_("type=\"modify\" " + asAlice))},
        {"modify with markup in the description", kAlice,
         Set(Session_("type=\"modify\" " + asAlice,
                      "<description xmlns=\"urn:dromlet:p2p:tunnel\" conversation=\"5\"><b/></description>"))},
        {"oversized modify", kAlice,
         Set(Session_("type=\"modify\" " + asAlice, "<description xmlns=\"urn:dromlet:p2p:tunnel\" conversation=\"5\">" +
                                                        std::string(kMaxStanzaSize, 'x') + "</description>"))},
        {"replayed initiate", kAlice, initiate},
        {"accept sent back to its sender", kAlice, accept},
        {"replayed accept", kBob, accept, true},
        {"reject after the accept", kBob, Set(Session_("type=\"reject\" initiator=\"" + std::string(kAlice) + "\" " + id)),
         true},
        {"redirect after the accept", kBob,
         Set(Session_("type=\"redirect\" initiator=\"" + std::string(kAlice) + "\" " + id,
                      "<target address=\"bob@example.net/x\"/>")),
         true},
        {"Alice's session named with another text for her", kBob,
         Set(Session_("type=\"terminate\" initiator=\"alice@example.net/other\" " + id)), true},
        {"initiate in someone else's name", kAlice,
         Set(Session_("type=\"initiate\" initiator=\"" + std::string(kCarol) + "\" id=\"fresh1\"", kTunnelDescription))},
        {"initiate for an unknown description", kAlice,
         Set(Session_("type=\"initiate\" initiator=\"\" id=\"fresh2\"",
                      "<description xmlns=\"urn:other\" conversation=\"5\"/>"))},
        {"initiate with two descriptions", kAlice,
         Set(Session_("type=\"initiate\" initiator=\"\" id=\"fresh3\"",
                      std::string(kTunnelDescription) + kTunnelDescription))},
        {"initiate with conversation 0", kAlice,
         Set(Session_("type=\"initiate\" initiator=\"\" id=\"fresh4\"",
                      "<description xmlns=\"urn:dromlet:p2p:tunnel\" conversation=\"0\"/>"))},
        {"initiate with conversation beyond 32 bits", kAlice,
         Set(Session_("type=\"initiate\" initiator=\"\" id=\"fresh5\"",
                      "<description xmlns=\"urn:dromlet:p2p:tunnel\" conversation=\"4294967296\"/>"))},
        {"initiate with a signed conversation", kAlice,
         Set(Session_("type=\"initiate\" initiator=\"\" id=\"fresh6\"",
                      "<description xmlns=\"urn:dromlet:p2p:tunnel\" conversation=\"+5\"/>"))},
        {"initiate with oversized description text", kAlice,
         Set(Session_("type=\"initiate\" initiator=\"\" id=\"fresh7\"",
                      "<description xmlns=\"urn:dromlet:p2p:tunnel\" conversation=\"5\">" +
                          std::string(kMaxDescriptionText + 1, 'x') + "</description>"))},
    };

    const Session::State state = session->state();
    for (const Hostile& h : table) {
        alice->sent.clear();
        bob->sent.clear();
        (h.toAlice ? alice : bob)->Deliver(h.text, h.from);
        RunReady();
        EXPECT_TRUE(bob->sent.empty()) << h.what;
        EXPECT_TRUE(alice->sent.empty()) << h.what;
        EXPECT_EQ(state, session->state()) << h.what;
        EXPECT_EQ(1u, bob->offers.size()) << h.what;
        EXPECT_EQ(1u, bob->manager->session_count()) << h.what;
        EXPECT_EQ(1u, alice->manager->session_count()) << h.what;
        EXPECT_EQ(0, outgoing->closes) << h.what;
        EXPECT_EQ(0, bob->accepted->closes) << h.what;
    }

    // The tunnel still works.
    outgoing->toSend = "after the storm";
    outgoing->closeWhenSent = true;
    outgoing->Pump();
    ASSERT_TRUE(RunUntil([&] { return bob->accepted->closes > 0; }));
    EXPECT_EQ("after the storm", bob->accepted->received);
    EXPECT_EQ(0, bob->accepted->closeError);
}

TEST_F(SessionTest, CandidatesPerSessionAreBounded) {
    OpenTunnel();
    Session* session = bob->offers.at(0).session;
    const std::string text = Set(Session_("type=\"candidates\" initiator=\"\" id=\"" + session->id() + "\"",
                                          Candidates(8)));
    // Alice's one candidate came already; 32 in all are taken.
    int acknowledged = 0;
    for (int i = 0; i < 6; ++i) {
        bob->sent.clear();
        bob->Deliver(text, kAlice);
        acknowledged += !bob->sent.empty();
    }
    EXPECT_EQ(3, acknowledged);
}

TEST_F(SessionTest, InitiatesBeyondTheSessionCapAreDropped) {
    bob->answer = Side::kIgnore;
    for (size_t i = 0; i < kMaxSessions + 10; ++i) {
        bob->Deliver(Set(Session_("type=\"initiate\" initiator=\"\" id=\"flood" + std::to_string(i) + "\"",
                                  kTunnelDescription)),
                     kAlice);
    }
    EXPECT_EQ(kMaxSessions, bob->manager->session_count());
    EXPECT_EQ(kMaxSessions, bob->offers.size());
    // A replay of an initiate that ended does not offer it again.
    bob->offers.at(0).session->Terminate("closed", kErrorAborted);
    RunReady();
    const size_t offers = bob->offers.size();
    bob->Deliver(Set(Session_("type=\"initiate\" initiator=\"\" id=\"flood0\"", kTunnelDescription)), kAlice);
    EXPECT_EQ(offers, bob->offers.size());
}
