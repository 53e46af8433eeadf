#include "tests/p2p/session/sessionfixture.h"

#include "p2p/session/sessionconstants.h"
#include "p2p/xml/xmlelement.h"
#include "p2p/xmpp/constants.h"

using namespace p2p;

constexpr char SessionTest::kAlice[];
constexpr char SessionTest::kBob[];

// *** StreamDriver ***

StreamDriver::StreamDriver(StreamInterface* stream) : m_stream(stream) {
    m_stream->SignalEvent.connect(this, &StreamDriver::OnEvent);
}

StreamDriver::~StreamDriver() = default;

void StreamDriver::Release() {
    m_stream.reset();
}

void StreamDriver::Pump() {
    if (!m_stream) return;
    while (sent < toSend.size()) {
        size_t written = 0;
        if (m_stream->Write(toSend.data() + sent, toSend.size() - sent, &written, nullptr) != SR_SUCCESS) break;
        sent += written;
    }
    if (sent == toSend.size() && !toSend.empty()) {
        if (closeWhenSent) m_stream->Close();
        if (deleteWhenSent) {
            m_stream->Close();
            m_stream.reset();
            return;
        }
    }
    char buffer[3000];
    size_t read = 0;
    while (m_stream->Read(buffer, sizeof(buffer), &read, nullptr) == SR_SUCCESS) received.append(buffer, read);
}

void StreamDriver::OnEvent(StreamInterface* /*stream*/, int events, int error) {
    if (closes) ++eventsAfterClose;
    if (events & SE_OPEN) {
        ++opens;
        openEvents = events;
    }
    if (events & SE_CLOSE) {
        ++closes;
        closeError = error;
    }
    Pump();
}

// *** Side ***

Side::Side(const std::string& addr, FakeNetwork* network, Thread* thread)
    : address(addr),
      factory(network, thread),
      manager(new SessionManager(&factory)),
      client(new TunnelSessionClient(Jid(), manager.get())) {
    manager->SignalRequestSignaling.connect(manager.get(), &SessionManager::OnSignalingReady);
    client->SignalSendStanza.connect(this, &Side::OnSendStanza);
    client->SignalIncomingTunnel.connect(this, &Side::OnIncomingTunnel);
    manager->SignalSessionCreate.connect(this, &Side::OnSessionCreate);
}

void Side::OnSessionCreate(Session* session, bool /*receivedInitiate*/) {
    created.push_back(session);
}

Side::~Side() {
    // Stanzas sent while this side goes down reach nobody.
    if (peer && peer->peer == this) peer->peer = nullptr;
    accepted.reset();
    client.reset();
    manager.reset();
}

void Side::OnSendStanza(SessionClient* sender, const XmlElement* stanza, int flag) {
    const std::string text = stanza->Str();
    sent.push_back({text, flag});
    std::unique_ptr<const XmlElement> owned(flag == 0 ? stanza : nullptr);  // handed over
    if (flag == 0 && onSend) onSend(text);
    if (flag == 0 && undeliverable.count(SessionAttr(text, "type"))) {
        sender->OnUndeliveredStanza(stanza);
        return;
    }
    if (deliverToPeer && peer)
        peer->Receive(text, address);
}

void Side::Deliver(const std::string& text, const std::string& from) {
    std::unique_ptr<XmlElement> parsed = XmlElement::ForStr(text);
    if (!parsed || parsed->Name().Namespace() != NS_CLIENT) return;
    // The engine's part: the host names the sender.
    XmlElement copy(*parsed);
    copy.SetAttr(QN_FROM, from);
    const std::string& type = copy.Attr(QN_TYPE);
    if (type == STR_SET)
        client->OnIncomingStanza(&copy);
    else if (type == STR_RESULT)
        client->OnFailedSend(&copy, &copy);
}

std::vector<SentStanza> Side::TakeSent() {
    std::vector<SentStanza> taken;
    taken.swap(sent);
    return taken;
}

std::vector<std::string> Side::SentOfType(const std::string& type) const {
    std::vector<std::string> texts;
    for (const SentStanza& s : sent)
        if (s.flag == 0 && SessionAttr(s.text, "type") == type) texts.push_back(s.text);
    return texts;
}

void Side::OnIncomingTunnel(TunnelSessionClient* tunnelClient, Jid from, std::string description, Session* session) {
    offers.push_back({from, description, session});
    if (answer == kAccept) {
        StreamInterface* stream = tunnelClient->AcceptTunnel(session);
        if (stream) accepted = std::make_unique<StreamDriver>(stream);
    } else if (answer == kDecline) {
        tunnelClient->DeclineTunnel(session);
    }
}

namespace {

struct Delivery {
    std::string text;
    std::string from;
};

}  // namespace

void Side::Receive(const std::string& text, const std::string& from) {
    Thread::Current()->Post(this, MSG_DELIVER, new TypedMessageData<Delivery>({text, from}));
}

void Side::OnMessage(Message* msg) {
    if (msg->message_id != MSG_DELIVER) return;
    const Delivery& d = static_cast<TypedMessageData<Delivery>*>(msg->pdata.get())->data();
    Deliver(d.text, d.from);
}

// *** SessionTest ***

SessionTest::SessionTest() {
    thread.set_clock(&clock);
    ThreadManager::SetCurrent(&thread);
    alice = std::make_unique<Side>(kAlice, &network, &thread);
    bob = std::make_unique<Side>(kBob, &network, &thread);
    alice->peer = bob.get();
    bob->peer = alice.get();
}

SessionTest::~SessionTest() {
    outgoing.reset();
    alice.reset();
    bob.reset();
    RunReady();
    ThreadManager::SetCurrent(nullptr);
}

void SessionTest::RunReady() {
    Message msg;
    while (thread.Get(&msg, 0)) thread.Dispatch(&msg);
}

bool SessionTest::RunUntil(const std::function<bool()>& done, int maxMs) {
    const int64_t end = clock.now + maxMs;
    // The condition is looked at after every message, so a test can step
    // in between two events.
    for (;;) {
        if (done()) return true;
        if (clock.now >= end) return false;
        Message msg;
        if (thread.Get(&msg, static_cast<int>(end - clock.now))) thread.Dispatch(&msg);
    }
}

void SessionTest::OpenTunnel(const std::string& description) {
    StreamInterface* stream = alice->client->CreateTunnel(Jid(kBob), description);
    ASSERT_TRUE(stream);
    outgoing = std::make_unique<StreamDriver>(stream);
    ASSERT_TRUE(RunUntil([&] { return outgoing->opens && bob->accepted && bob->accepted->opens; }));
}

std::string SessionAttr(const std::string& stanzaText, const char* attr) {
    std::unique_ptr<XmlElement> stanza = XmlElement::ForStr(stanzaText);
    const XmlElement* session = stanza ? stanza->FirstNamed(QN_SESSION) : nullptr;
    return session ? session->Attr(QName("", attr)) : std::string();
}
