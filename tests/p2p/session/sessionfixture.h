// Two sides, each with its own session manager and tunnel session client,
// on one library thread whose clock the test drives. Stanzas travel as
// text through a fake signalling channel: printed with Str, posted, parsed
// back with ForStr and given the sender's address as "from", as the talk
// service and the engine do.
#pragma once

#include "p2p/base/messagehandler.h"
#include "p2p/base/sigslot.h"
#include "p2p/base/stream.h"
#include "p2p/base/thread.h"
#include "p2p/session/session.h"
#include "p2p/session/sessionmanager.h"
#include "p2p/session/tunnelsessionclient.h"
#include "tests/p2p/base/fakesocketserver.h"
#include "tests/p2p/session/faketransport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct SentStanza {
    std::string text;
    int flag;
};

// Drives one stream: sends `toSend` on SE_WRITE, reads everything on
// SE_READ, and remembers the end.
class StreamDriver : public p2p::has_slots<> {
public:
    explicit StreamDriver(p2p::StreamInterface* stream);
    ~StreamDriver() override;

    void Pump();  // writes and reads what it can now
    void Release();  // deletes the stream
    p2p::StreamInterface* stream() const { return m_stream.get(); }

    std::string toSend;
    size_t sent = 0;
    bool closeWhenSent = false;
    bool deleteWhenSent = false;
    std::string received;
    int opens = 0;
    int openEvents = 0;  // the event bits that came with SE_OPEN
    int closes = 0;
    int closeError = -1;
    int eventsAfterClose = 0;

private:
    void OnEvent(p2p::StreamInterface* stream, int events, int error);
    std::unique_ptr<p2p::StreamInterface> m_stream;
};

class Side : public p2p::MessageHandler, public p2p::has_slots<> {
public:
    Side(const std::string& address, FakeNetwork* network, p2p::Thread* thread);
    ~Side() override;

    // Gives a stanza text to this side as if the talk service delivered
    // it from `from`.
    void Deliver(const std::string& text, const std::string& from);
    std::vector<SentStanza> TakeSent();
    // The stanzas sent with flag 0 whose session type is `type`.
    std::vector<std::string> SentOfType(const std::string& type) const;

    std::string address;
    FakeTransportFactory factory;
    std::unique_ptr<p2p::SessionManager> manager;
    std::unique_ptr<p2p::TunnelSessionClient> client;
    Side* peer = nullptr;
    bool deliverToPeer = true;
    // Runs on every stanza handed over (flag 0), with its text, before it
    // travels.
    std::function<void(const std::string& text)> onSend;
    // Session types whose stanzas the signalling cannot send: each is
    // reported back as undelivered and reaches nobody.
    std::set<std::string> undeliverable;

    enum OfferAnswer { kAccept, kDecline, kIgnore };
    OfferAnswer answer = kAccept;
    struct Offer {
        p2p::Jid from;
        std::string description;
        p2p::Session* session;
    };
    std::vector<Offer> offers;
    // Every session this side's manager made, in order; valid until the
    // session is destroyed.
    std::vector<p2p::Session*> created;
    std::unique_ptr<StreamDriver> accepted;
    std::vector<SentStanza> sent;

private:
    enum { MSG_DELIVER = 1 };
    void Receive(const std::string& text, const std::string& from);
    void OnMessage(p2p::Message* msg) override;
    void OnSendStanza(p2p::SessionClient* client, const p2p::XmlElement* stanza, int flag);
    void OnIncomingTunnel(p2p::TunnelSessionClient* client, p2p::Jid from, std::string description,
                          p2p::Session* session);
    void OnSessionCreate(p2p::Session* session, bool receivedInitiate);
};

class SessionTest : public testing::Test {
protected:
    static constexpr char kAlice[] = "alice@example.net/dromlet";
    static constexpr char kBob[] = "bob@example.net/dromlet";

    SessionTest();
    ~SessionTest() override;

    // Dispatches what is ready, letting the clock jump to each next
    // delayed message, until `done` holds or `maxMs` of virtual time went.
    bool RunUntil(const std::function<bool()>& done, int maxMs = 120000);
    // Dispatches everything that is ready now, without moving the clock.
    void RunReady();
    // Alice opens a tunnel to Bob, who accepts it; both streams open.
    void OpenTunnel(const std::string& description = "<file name=\"a.txt\"/>");

    FakeClock clock;
    FakeSocketServer server{&clock};
    p2p::Thread thread{&server};
    FakeNetwork network;
    std::unique_ptr<Side> alice;
    std::unique_ptr<Side> bob;
    std::unique_ptr<StreamDriver> outgoing;  // Alice's stream
};

// The session child's attribute of a printed stanza, or "" when none.
std::string SessionAttr(const std::string& stanzaText, const char* attr);
