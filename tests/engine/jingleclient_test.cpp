// CJingleClient on one thread: stanzas to and from the talk service, the
// acknowledgements, what is dropped, the offer sink, the settings, and
// hostile stanzas. Two clients, Alice's and Bob's, share the test's thread;
// each stanza crosses as printed text, parsed back the way the panel does.
#include "engine/jingleclient.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/talktext.h"
#include "p2p/base/stream.h"
#include "p2p/session/sessionconstants.h"
#include "p2p/session/sessionmanager.h"
#include "p2p/xml/xmlelement.h"
#include "p2p/xmpp/constants.h"
#include "tests/engine/enginetest.h"
#include "tests/engine/jinglepeer.h"

using p2p::Jid;
using p2p::XmlElement;

namespace {

// Wide, because the fake talk service records addressees as wide strings; Narrow gives the UTF-8
// form that Jid and the stanza attributes take.
constexpr wchar_t kAlice[] = L"alice@example.net/dromlet";
constexpr wchar_t kBob[] = L"bob@example.net/dromlet";
constexpr char kDescription[] = "<file title=\"a.txt\" size=\"12\"/>";

// Loopback has to be allowed explicitly: settings loaded from an empty registry key have it off.
CEngineSettings TestSettings() {
    CEngineSettings settings;
    settings.stunServer = "127.0.0.1";
    settings.allowLoopback = true;
    return settings;
}

// The length is passed along, so the text is not cut at an embedded null character.
std::string Narrow(const std::wstring& text) {
    CComBSTR bstr(static_cast<int>(text.size()), text.c_str());
    return BstrToUtf8(bstr);
}

// Goes through a BSTR because that is the form in which the talk service carries text. The result
// is null if the text is no XML or exceeds the default limit of ParseTalkMessage.
std::unique_ptr<XmlElement> Parse(const std::wstring& text) {
    CComBSTR bstr(static_cast<int>(text.size()), text.c_str());
    return ParseTalkMessage(bstr);
}

std::wstring Wide(const std::string& utf8) {
    CComBSTR bstr = Utf8ToBstr(utf8);
    return std::wstring(bstr.m_str, bstr.Length());
}

// Counts the deletions of the stanzas handed to OnSendStanza.
class CCountedElement : public XmlElement {
public:
    // The counter is borrowed and must outlive the element, since the destructor writes to it.
    explicit CCountedElement(int* deleted) : XmlElement(p2p::QN_IQ), m_deleted(deleted) {}
    ~CCountedElement() override { ++*m_deleted; }

private:
    int* m_deleted;
};

// Records what a client offers. AcceptOffer stores the sender and the description, and
// OnTunnelOffer compares its own arguments with them, so an offer that was not asked about first,
// or that changed in between, fails the test.
class CRecordingSink : public IItemOfferSink {
public:
    bool AcceptOffer(const Jid& from, const std::string& description) override {
        ++acceptOffers;
        this->from = from;
        this->description = description;
        return accept;
    }
    void OnTunnelOffer(const Jid& from, const std::string& description, p2p::StreamInterface* stream) override {
        ++tunnelOffers;
        EXPECT_EQ(this->from, from);
        EXPECT_EQ(this->description, description);
        // The sink owns the stream from here on. It has to be released before the client that made
        // it, which the fixture's destructor sees to.
        streams.emplace_back(stream);
    }

    bool accept = true;
    int acceptOffers = 0;
    int tunnelOffers = 0;
    Jid from;
    std::string description;
    std::vector<std::unique_ptr<p2p::StreamInterface>> streams;
};

// Nothing passes between the two clients by itself: each one's stanzas pile up in its own fake
// talk service until a test takes them and hands them to the other client.
class JingleClientTest : public testing::Test {
protected:
    JingleClientTest() {
        alice = std::make_unique<CJingleClient>(TestSettings());
        bob = std::make_unique<CJingleClient>(TestSettings());
        alice->SetTalkService(&aliceTalk);
        bob->SetTalkService(&bobTalk);
        alice->SetOfferSink(&aliceSink);
        bob->SetOfferSink(&bobSink);
    }
    // Streams go before the clients they came from. Member destruction alone would not do this:
    // the sinks are declared before the clients, so their streams would be released after them.
    // Resetting something a test has already reset is harmless.
    ~JingleClientTest() override {
        outgoing.reset();
        bobSink.streams.clear();
        aliceSink.streams.clear();
        bob.reset();
        alice.reset();
    }

    // Alice opens a tunnel to Bob; her initiate, held back from Bob.
    std::wstring AliceInitiate(const std::string& description = kDescription) {
        // The new tunnel is created before reset deletes the stream of an earlier call. A test
        // that calls this repeatedly therefore keeps only its latest outgoing stream.
        outgoing.reset(alice->CreateTunnel(Jid(Narrow(kBob)), description));
        // TakeSent empties Alice's record, so stanzas other than the initiate are discarded here.
        // The result is empty if no initiate was recorded by aliceTalk, for instance when she has
        // no talk service.
        for (const CFakeTalkService::Sent& sent : aliceTalk.TakeSent()) {
            if (StanzaKind(sent.text) == "initiate") return sent.text;
        }
        return std::wstring();
    }
    // The talk message given to Bob as the host would: parsed, from Alice.
    void ToBob(const std::wstring& text, IUnknown* from = nullptr) {
        std::unique_ptr<XmlElement> element = Parse(text);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(element) << Narrow(text);
        // The element stays owned here; OnHostStanza only borrows it.
        bob->OnHostStanza(from ? from : &aliceFriend, element.get());
    }
    // Alice's initiate, changed by `edit` before Bob gets it.
    void EditedInitiateToBob(const std::function<void(XmlElement*)>& edit) {
        // Each call makes a fresh initiate, so an edit never builds on an earlier one. The edited
        // tree is printed and parsed again, so Bob sees the change as it would arrive in text.
        std::unique_ptr<XmlElement> stanza = Parse(AliceInitiate());
        ASSERT_TRUE(stanza);
        edit(stanza.get());
        ToBob(Wide(stanza->Str()));
    }
    // The counters run over the whole test, so this holds only as long as Bob has taken no good
    // stanza yet.
    void ExpectBobUntouched() {
        EXPECT_EQ(0u, bobTalk.SentCount());
        EXPECT_EQ(0, bobSink.acceptOffers);
        EXPECT_EQ(0, bobSink.tunnelOffers);
        EXPECT_EQ(0u, bob->session_manager()->session_count());
    }

    // Declared first, so it is destroyed after everything else in the fixture.
    CQueueDrain drain_;
    // The fakes are declared before the clients and so outlive them. A client holds a reference to
    // its talk service and may still send a terminate through it while being destroyed.
    CFakeTalkService aliceTalk, bobTalk;
    CFakeFriend aliceFriend{kAlice}, bobFriend{kBob};
    CRecordingSink aliceSink, bobSink;
    std::unique_ptr<CJingleClient> alice, bob;
    std::unique_ptr<p2p::StreamInterface> outgoing;
};

void ExpectAck(const CFakeTalkService::Sent& sent, const std::wstring& to, const std::string& id) {
    EXPECT_EQ(to, sent.to);
    std::unique_ptr<XmlElement> ack = Parse(sent.text);
    ASSERT_TRUE(ack);
    EXPECT_EQ(p2p::QN_IQ, ack->Name());
    EXPECT_EQ(p2p::STR_RESULT, ack->Attr(p2p::QN_TYPE));
    EXPECT_EQ(Narrow(to), ack->Attr(p2p::QN_TO));
    // Checked apart from the value, to tell an id that is present but empty from one that is
    // missing.
    EXPECT_TRUE(ack->HasAttr(p2p::QN_ID));
    EXPECT_EQ(id, ack->Attr(p2p::QN_ID));
}

}  // namespace

TEST_F(JingleClientTest, StanzaLeavesAsPrintedTextToItsAddresseeWithoutFrom) {
    const std::wstring initiate = AliceInitiate();
    ASSERT_FALSE(initiate.empty());
    ASSERT_TRUE(outgoing);
    std::unique_ptr<XmlElement> stanza = Parse(initiate);
    ASSERT_TRUE(stanza);
    EXPECT_EQ(p2p::NS_CLIENT, stanza->Name().Namespace());
    EXPECT_EQ(Narrow(kBob), stanza->Attr(p2p::QN_TO));
    // The sender leaves its own address out; the receiving client fills it in from the friend
    // object that delivered the stanza.
    EXPECT_FALSE(stanza->HasAttr(p2p::QN_FROM));
    // The text travels on its own, so it must declare its namespace itself instead of relying on
    // an enclosing element.
    EXPECT_NE(std::wstring::npos, initiate.find(L"xmlns=\"jabber:client\""));
}

TEST_F(JingleClientTest, OfferedTunnelIsAcceptedThenAcknowledged) {
    ToBob(AliceInitiate());
    EXPECT_EQ(1, bobSink.acceptOffers);
    ASSERT_EQ(1, bobSink.tunnelOffers);
    // The initiate carries no "from", so this address can only come from aliceFriend.
    EXPECT_EQ(Jid(Narrow(kAlice)), bobSink.from);
    EXPECT_EQ(kDescription, bobSink.description);
    ASSERT_TRUE(bobSink.streams[0]);

    // The accept first, then the acknowledgement of the initiate, with the
    // empty id that an initiate without one gets.
    const std::vector<CFakeTalkService::Sent> sent = bobTalk.TakeSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("accept", StanzaKind(sent[0].text));
    EXPECT_EQ(kAlice, sent[0].to);
    ExpectAck(sent[1], kAlice, "");

    // Alice acknowledges the accept; Bob's acknowledgement gets no answer.
    std::unique_ptr<XmlElement> accept = Parse(sent[0].text);
    alice->OnHostStanza(&bobFriend, accept.get());
    std::vector<CFakeTalkService::Sent> fromAlice = aliceTalk.TakeSent();
    ASSERT_EQ(1u, fromAlice.size());
    ExpectAck(fromAlice[0], kBob, "");
    std::unique_ptr<XmlElement> ack = Parse(sent[1].text);
    // A "result" is consumed without a reply. If it were acknowledged too, the two clients would
    // answer each other without end.
    alice->OnHostStanza(&bobFriend, ack.get());
    EXPECT_EQ(0u, aliceTalk.SentCount());
    EXPECT_EQ(1u, alice->session_manager()->session_count());
}

TEST_F(JingleClientTest, AcknowledgementCarriesTheReceivedId) {
    // The id holds an ampersand, angle brackets and a space, so it survives only if printing
    // escapes it and parsing restores it, both on the way in and in the acknowledgement.
    EditedInitiateToBob([](XmlElement* stanza) { stanza->SetAttr(p2p::QN_ID, "q&7 <x>"); });
    const std::vector<CFakeTalkService::Sent> sent = bobTalk.TakeSent();
    ASSERT_EQ(2u, sent.size());
    ExpectAck(sent[1], kAlice, "q&7 <x>");
}

TEST_F(JingleClientTest, FromInTheTextIsReplacedByTheFriendsAddress) {
    // The accept and the acknowledgement must both go to Alice, the friend who delivered the
    // stanza, and the sink must see her address rather than the one written in the text.
    EditedInitiateToBob([](XmlElement* stanza) { stanza->SetAttr(p2p::QN_FROM, "mallory@evil.example/x"); });
    EXPECT_EQ(Jid(Narrow(kAlice)), bobSink.from);
    const std::vector<CFakeTalkService::Sent> sent = bobTalk.TakeSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(kAlice, sent[0].to);
    ExpectAck(sent[1], kAlice, "");
}

TEST_F(JingleClientTest, CallersElementIsUnchanged) {
    std::unique_ptr<XmlElement> stanza = Parse(AliceInitiate());
    ASSERT_TRUE(stanza);
    stanza->SetAttr(p2p::QN_FROM, "mallory@evil.example/x");
    const std::string before = stanza->Str();
    // The client has to put the friend's address in place of "from" for the session layer, yet the
    // element belongs to the caller, so the change must not show in it. Comparing the printed text
    // before and after catches a change to any attribute or child.
    bob->OnHostStanza(&aliceFriend, stanza.get());
    EXPECT_EQ(1, bobSink.tunnelOffers);
    EXPECT_EQ(before, stanza->Str());
}

TEST_F(JingleClientTest, DeclinedOrUnsinkedTunnelIsNeitherAcceptedNorOffered) {
    // With the sink refusing, AcceptOffer is still asked once, but no stream is handed over.
    bobSink.accept = false;
    ToBob(AliceInitiate());
    EXPECT_EQ(1, bobSink.acceptOffers);
    EXPECT_EQ(0, bobSink.tunnelOffers);
    std::vector<CFakeTalkService::Sent> sent = bobTalk.TakeSent();
    ASSERT_EQ(1u, sent.size());  // the acknowledgement only: no accept, no reject
    ExpectAck(sent[0], kAlice, "");
    EXPECT_EQ(1u, bob->session_manager()->session_count());  // left as the library left it

    bob->SetOfferSink(nullptr);
    ToBob(AliceInitiate("<file title=\"b.txt\" size=\"1\"/>"));
    // Still 1 from the first offer: with the sink cleared nobody is asked, and the stanza is
    // acknowledged all the same.
    EXPECT_EQ(1, bobSink.acceptOffers);
    sent = bobTalk.TakeSent();
    ASSERT_EQ(1u, sent.size());
    ExpectAck(sent[0], kAlice, "");
}

// Only "set" and "result", exactly, reach the session layer.
TEST_F(JingleClientTest, OtherTypesAreDropped) {
    // Near misses of the two accepted words: "SET" differs in case, "Set " also has a trailing
    // space, and "results" only begins with an accepted word.
    const char* types[] = {"get", "error", "", "SET", "Set ", "results"};
    for (const char* type : types) {
        SCOPED_TRACE(type);
        EditedInitiateToBob([type](XmlElement* stanza) { stanza->SetAttr(p2p::QN_TYPE, type); });
        ExpectBobUntouched();
    }
    // A missing type is a separate case from the empty one in the list above.
    EditedInitiateToBob([](XmlElement* stanza) { stanza->ClearAttr(p2p::QN_TYPE); });
    ExpectBobUntouched();
}

TEST_F(JingleClientTest, SenderWithoutAddressIsDropped) {
    const std::wstring initiate = AliceInitiate();
    std::unique_ptr<XmlElement> stanza = Parse(initiate);
    bob->OnHostStanza(nullptr, stanza.get());
    // The fake talk service answers E_NOINTERFACE when asked for IFriend, so the client gets an
    // object but no address. The same stanza can be passed again because OnHostStanza does not
    // take it over.
    bob->OnHostStanza(&bobTalk, stanza.get());  // an object without IFriend
    ExpectBobUntouched();
    // A friend whose address cannot be read: the empty sender, which no
    // session takes, and an acknowledgement to nobody goes nowhere.
    CFakeFriend broken(kAlice);
    broken.m_failAddress = true;
    bob->OnHostStanza(&broken, stanza.get());
    ExpectBobUntouched();
    // Each reference the client took on the friend while handling the stanza must have been given
    // back, on the failing path too.
    EXPECT_EQ(0u, broken.m_refs);
    EXPECT_EQ(0u, bobTalk.m_refs - 1);  // only the client's own reference
}

TEST_F(JingleClientTest, OutgoingStanzasWithoutAddresseeOrTalkServiceAreDroppedAndHandedOverOnesDeleted) {
    // Goes up once for each CCountedElement destroyed, which shows who owned the element after
    // each call.
    int deleted = 0;
    // No "to", or an empty one: nothing goes out; flag 0 is deleted, flag 1 is not.
    alice->OnSendStanza(nullptr, new CCountedElement(&deleted), 0);
    EXPECT_EQ(1, deleted);
    auto empty = std::make_unique<CCountedElement>(&deleted);
    empty->SetAttr(p2p::QN_TO, "");
    alice->OnSendStanza(nullptr, empty.get(), 1);
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(0u, aliceTalk.SentCount());

    // An acknowledgement reaches the talk service and stays the caller's.
    auto ack = std::make_unique<CCountedElement>(&deleted);
    ack->SetAttr(p2p::QN_TYPE, "result");
    ack->SetAttr(p2p::QN_TO, Narrow(kBob));
    alice->OnSendStanza(nullptr, ack.get(), 1);
    EXPECT_EQ(1, deleted);
    std::vector<CFakeTalkService::Sent> sent = aliceTalk.TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(kBob, sent[0].to);
    // The stanza goes out exactly as the element prints, with nothing added or removed.
    EXPECT_EQ(Wide(ack->Str()), sent[0].text);

    // Without a talk service, before one is set or after it was cleared.
    alice->SetTalkService(nullptr);
    EXPECT_EQ(0u, aliceTalk.m_refs);
    // A bare pointer, because flag 0 gives the element away. The client must delete it even though
    // there is no service to send it to.
    auto handed = new CCountedElement(&deleted);
    handed->SetAttr(p2p::QN_TO, Narrow(kBob));
    alice->OnSendStanza(nullptr, handed, 0);
    EXPECT_EQ(2, deleted);
    alice->OnSendStanza(nullptr, ack.get(), 1);
    EXPECT_EQ(2, deleted);
    // Empty because aliceTalk recorded nothing, although the call did create a tunnel and left its
    // stream in outgoing.
    EXPECT_TRUE(AliceInitiate().empty());
    // The tunnel exists, and ends at once: its initiate went nowhere.
    ASSERT_TRUE(outgoing);
    // The watch is connected only after CreateTunnel has returned, so the close must come later,
    // while PumpUntil runs, and not from inside CreateTunnel.
    CStreamWatch watch(outgoing.get());
    EXPECT_TRUE(PumpUntil([&] { return watch.closes > 0; }));
    EXPECT_EQ(p2p::kErrorUnreachable, watch.closeError);
    EXPECT_EQ(0u, aliceTalk.SentCount());
    ack.reset();
    empty.reset();
    // The two elements the client deleted, plus ack and empty, which stayed with the test until
    // now.
    EXPECT_EQ(4, deleted);
}

TEST_F(JingleClientTest, TunnelToAnAddressTheTalkServiceCannotReachEndsAtOnce) {
    // The fake returns this from SendMessage, so the failure is known while the initiate is being
    // sent.
    aliceTalk.m_sendResult = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // no such friend
    outgoing.reset(alice->CreateTunnel(Jid("nobody@example.net/dromlet"), kDescription));
    ASSERT_TRUE(outgoing);
    CStreamWatch watch(outgoing.get());
    // Well before the session timeout of 30 s.
    ASSERT_TRUE(PumpUntil([&] { return watch.closes > 0; }));
    EXPECT_EQ(p2p::kErrorUnreachable, watch.closeError);
    EXPECT_EQ(0, watch.opens);
    EXPECT_EQ(0u, alice->session_manager()->session_count());
    // The initiate never went out, so no terminate follows it.
    std::vector<CFakeTalkService::Sent> sent = aliceTalk.TakeSent();
    // The fake records a stanza before it returns its result, so the failed initiate is in the
    // list. A terminate would show up as a second entry.
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("initiate", StanzaKind(sent[0].text));
}

TEST_F(JingleClientTest, TalkServiceIsCountedAndReplaced) {
    CFakeTalkService other;
    EXPECT_EQ(1u, aliceTalk.m_refs);
    alice->SetTalkService(&other);
    EXPECT_EQ(0u, aliceTalk.m_refs);
    EXPECT_EQ(1u, other.m_refs);
    alice->SetTalkService(&other);
    // Setting the same service again must neither add a reference nor drop the last one.
    EXPECT_EQ(1u, other.m_refs);
    // The returned text is empty here, as the helper looks in aliceTalk while the initiate went to
    // the other service.
    AliceInitiate();
    EXPECT_EQ(1u, other.TakeSent().size());
    // The other service is a local of this test and would be gone before the fixture destroys
    // Alice, so she has to let go of it here.
    alice.reset();  // its terminate goes out to the service it still holds
    EXPECT_EQ(0u, other.m_refs);
    EXPECT_EQ("terminate", StanzaKind(other.TakeSent().at(0).text));
}

TEST_F(JingleClientTest, EachClientsThreadIsCurrentWhileItRunsAndTheNewestBetween) {
    // The fixture creates Bob after Alice, which makes his thread the newest.
    EXPECT_EQ(bob->thread(), p2p::ThreadManager::CurrentThread());
    auto carol = std::make_unique<CJingleClient>(TestSettings());
    EXPECT_EQ(carol->thread(), p2p::ThreadManager::CurrentThread());
    // Alice's channel takes its sockets from Alice's thread, whoever is newest.
    ToBob(AliceInitiate());
    // Alice and Bob have both just run, each needing its own thread to be current, and Carol's
    // must be back afterwards.
    EXPECT_EQ(carol->thread(), p2p::ThreadManager::CurrentThread());
    EXPECT_EQ(1u, alice->session_manager()->session_count());
    carol.reset();
    EXPECT_EQ(bob->thread(), p2p::ThreadManager::CurrentThread());
    // Destroyed out of order: the newest that is left stays current.
    alice.reset();
    EXPECT_EQ(bob->thread(), p2p::ThreadManager::CurrentThread());
    // Bob's accepted stream has to go before Bob does, as in the fixture's destructor.
    bobSink.streams.clear();
    bob.reset();
    EXPECT_EQ(nullptr, p2p::ThreadManager::CurrentThread());
}

// What a friend may send: every stanza is dropped before or by the session
// layer; nothing is offered and nothing is acknowledged.
TEST_F(JingleClientTest, HostileStanzasChangeNothing) {
    using Edit = std::function<void(XmlElement*)>;
    // Returns a pointer into the stanza being edited, which keeps owning the session element.
    auto session = [](XmlElement* stanza) { return stanza->FirstNamed(p2p::QN_SESSION); };
    // Each case spoils one thing in an otherwise good initiate, so the refusal can be put down to
    // that edit.
    const struct {
        const char* name;
        Edit edit;
    } cases[] = {
        {"larger than a stanza may be", [](XmlElement* s) { s->SetAttr(p2p::QName("", "pad"), std::string(70000, 'x')); }},
        {"larger in text than a stanza may be",
         [](XmlElement* s) { s->AddElement(p2p::QName(p2p::NS_CLIENT, "body"))->AddText(std::string(70000, 'y')); }},
        {"no session child", [](XmlElement* s) { s->ClearChildren(); }},
        {"session in another namespace",
         [&](XmlElement* s) { session(s)->SetName(p2p::QName("urn:example:other", "session")); }},
        {"two session children",
         [&](XmlElement* s) { s->AddElement(std::make_unique<XmlElement>(*session(s))); }},
        {"unknown session type", [&](XmlElement* s) { session(s)->SetAttr(p2p::QN_TYPE, "explode"); }},
        {"terminate of no session",
         [&](XmlElement* s) {
             // Only the session element's type changes. The iq stays a "set", so the stanza passes
             // the client's type check and has to be refused for what it contains.
             session(s)->SetAttr(p2p::QN_TYPE, "terminate");
             session(s)->ClearChildren();
         }},
        {"accept of no session", [&](XmlElement* s) { session(s)->SetAttr(p2p::QN_TYPE, "accept"); }},
        {"candidates of no session",
         [&](XmlElement* s) {
             session(s)->SetAttr(p2p::QN_TYPE, "candidates");
             session(s)->ClearChildren();
         }},
        {"no session id", [&](XmlElement* s) { session(s)->ClearAttr(p2p::QN_ID); }},
        {"session id too long", [&](XmlElement* s) { session(s)->SetAttr(p2p::QN_ID, std::string(65, 'a')); }},
        {"initiator other than the sender",
         [&](XmlElement* s) { session(s)->SetAttr(p2p::QN_INITIATOR, "mallory@evil.example/x"); }},
        {"description over its limit",
         [&](XmlElement* s) {
             // The session's first child element is the description.
             XmlElement* description = session(s)->FirstElement();
             description->ClearChildren();
             // One character above the limit, the smallest text that must be refused.
             description->AddText(std::string(p2p::kMaxDescriptionText + 1, 'd'));
         }},
        {"no description", [&](XmlElement* s) { session(s)->ClearChildren(); }},
        {"description of no client",
         [&](XmlElement* s) { session(s)->FirstElement()->SetName(p2p::QName("urn:example:other", "description")); }},
        {"root not an iq", [](XmlElement* s) { s->SetName(p2p::QName(p2p::NS_CLIENT, "message")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The edited stanza must still parse, because ToBob asserts that it does. The
        // 70000-character cases are therefore refused by the client's handling of the stanza and
        // not by the limit on incoming text.
        EditedInitiateToBob(c.edit);
        ExpectBobUntouched();
    }
    // Deep nesting, within what the parser takes.
    std::string deep = "<iq xmlns=\"jabber:client\" type=\"set\">";
    // With the root this makes 201 levels. There is no session child at the end of them, so the
    // client has to drop the stanza without running into trouble on the depth.
    for (int i = 0; i < 200; ++i) deep += "<x>";
    for (int i = 0; i < 200; ++i) deep += "</x>";
    deep += "</iq>";
    ToBob(Wide(deep));
    ExpectBobUntouched();
    // And a good one is still taken.
    ToBob(AliceInitiate());
    // A total of 1 also confirms that none of the earlier stanzas led to an offer.
    EXPECT_EQ(1, bobSink.tunnelOffers);
}

TEST(TalkText, ConvertsUtf8AndBoundsWhatComesIn) {
    // Covers characters of one, two, three and four UTF-8 bytes; the last is a surrogate pair in
    // UTF-16.
    const std::wstring text = L"caf\u00e9 \u4e2d <\U0001F600>";
    EXPECT_EQ(text, Wide(Narrow(text)));
    const wchar_t lone[] = {L'a', 0xD800, L'b', 0};
    // A surrogate without its partner becomes U+FFFD, which is EF BF BD in UTF-8. The literal is
    // split because "b" would otherwise be read as another hex digit of the escape.
    EXPECT_EQ("a\xEF\xBF\xBD" "b", Narrow(lone));
    EXPECT_EQ(L"a\uFFFDb", Wide("a\xFF" "b"));

    const std::wstring element = L"<iq xmlns=\"jabber:client\" type=\"set\">\u00e9</iq>";
    EXPECT_TRUE(Parse(element));
    CComBSTR bstr(static_cast<int>(element.size()), element.c_str());
    // One more than element.size(), since the é is one UTF-16 unit but two bytes in UTF-8.
    const size_t bytes = Narrow(element).size();
    EXPECT_TRUE(ParseTalkMessage(bstr, bytes));
    // This limit equals the number of UTF-16 units, so a check that counted units instead of bytes
    // would let the text through. The line above shows that the limit itself is still allowed.
    EXPECT_FALSE(ParseTalkMessage(bstr, bytes - 1));  // the é counts two bytes
    EXPECT_FALSE(ParseTalkMessage(bstr, element.size() - 1));
    // With a null source the string gets its length but no defined content, so it has to be
    // refused by length alone.
    CComBSTR huge(static_cast<int>(kMaxTalkMessageBytes + 1), nullptr);
    EXPECT_FALSE(ParseTalkMessage(huge));
    EXPECT_FALSE(ParseTalkMessage(nullptr));
    EXPECT_FALSE(Parse(L"plain words"));
}

TEST(EngineSettings, ReadsItsValuesFromTheRegistry) {
    const wchar_t key[] = L"Software\\DromletTests\\EngineSettings";
    // Clears what an interrupted run may have left, so the first Load finds no key and every value
    // falls back to its default.
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
    CEngineSettings settings = CEngineSettings::Load(key);
    EXPECT_EQ(CEngineSettings::kDefaultStunServer, settings.stunServer);
    EXPECT_FALSE(settings.allowLoopback);
    EXPECT_EQ(30, settings.sessionTimeoutSeconds);
    EXPECT_EQ(60u, settings.transferStallSeconds);
    EXPECT_EQ(p2p::SocketAddress(CEngineSettings::kDefaultStunServer, 19302), settings.StunAddress());

    HKEY hkey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hkey,
                                             nullptr));
    auto setText = [hkey](const wchar_t* text) {
        RegSetValueExW(hkey, L"StunServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    };
    const DWORD one = 1;
    RegSetValueExW(hkey, L"AllowLoopback", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    setText(L"127.0.0.1");
    settings = CEngineSettings::Load(key);
    EXPECT_EQ("127.0.0.1", settings.stunServer);
    EXPECT_TRUE(settings.allowLoopback);
    EXPECT_EQ(p2p::SocketAddress("127.0.0.1", 19302), settings.StunAddress());

    // Never a name to look up, nothing but a dotted address.
    for (const wchar_t* bad : {L"stun.example.org", L"1.2.3", L"010.0.0.1", L"127.0.0.1:3478", L"1.2.3.4.5.6.7.8.9.10.11",
                               L"\u0661.2.3.4"}) {
        // Each value in the list is bad in its own way: a host name, too few parts, a leading
        // zero, a port, too many parts, and a digit that is not ASCII. All must give the default
        // server instead of a partly read address.
        setText(bad);
        EXPECT_EQ(CEngineSettings::kDefaultStunServer, CEngineSettings::Load(key).stunServer);
    }

    // The stall time-out: 0 means the default, and a day is the most.
    const struct {
        // A value above a day is cut to 86400 rather than replaced by the default of 60; only 0
        // falls back.
        DWORD value;
        DWORD seconds;
    } stalls[] = {{5, 5}, {0, 60}, {86400, 86400}, {1000000000, 86400}};
    for (const auto& c : stalls) {
        RegSetValueExW(hkey, L"TransferStallSeconds", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.value),
                       sizeof(c.value));
        EXPECT_EQ(c.seconds, CEngineSettings::Load(key).transferStallSeconds) << c.value;
    }
    // The text "5" with its terminator takes 4 bytes, the size of a DWORD. A reader that checked
    // only the size would take it for the number 53, so the value's type has to be checked as
    // well.
    RegSetValueExW(hkey, L"TransferStallSeconds", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"5"), 4);
    EXPECT_EQ(60u, CEngineSettings::Load(key).transferStallSeconds);
    RegCloseKey(hkey);
    // Removes the parent key too, which RegCreateKeyExW created along with the one used here.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\DromletTests");
}
