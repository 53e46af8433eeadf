// SessionManager: makes, routes and destroys the sessions of one side.
//
// Made with a transport factory and a worker thread; without one, the
// calling thread's current library thread is both the signalling and the
// worker thread, and every timer and deferred destruction of a session
// goes to its queue. A received message goes to the session it names by
// its "id" and "initiator" (docs/protocol.md, "Sessions"), and only when
// its sender is that session's peer; a received "initiate" makes a new
// session for the session client registered under its description's
// namespace. An ended session leaves the routing at once and is destroyed
// from the queue, after SignalSessionDestroy.
//
// Delete the session clients before the manager; a manager that goes
// first leaves them unable to reach it, but safe.
#pragma once

#include "p2p/base/messagehandler.h"
#include "p2p/base/sigslot.h"
#include "p2p/session/sessionconstants.h"
#include "p2p/xmpp/jid.h"

#include <deque>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>

namespace p2p {

class Session;
class SessionClient;
struct SessionMessage;
class Thread;
class TransportFactory;

class SessionManager : public MessageHandler, public has_slots<> {
public:
    // `factory` and `worker` are not owned and must outlive the manager.
    explicit SessionManager(TransportFactory* factory, Thread* worker = nullptr);
    // Destroys every session without a word to its peer.
    ~SessionManager() override;

    TransportFactory* transport_factory() const { return m_factory; }
    Thread* signaling_thread() const { return m_thread; }
    Thread* worker_thread() const { return m_thread; }

    // For sessions made from then on; 0 or less: none.
    void set_session_timeout(int seconds) { m_timeoutSeconds = seconds; }
    int session_timeout() const { return m_timeoutSeconds; }

    // One client per description namespace; the client is not owned.
    void AddClient(const std::string& descriptionName, SessionClient* client);
    void RemoveClient(const std::string& descriptionName);
    SessionClient* GetClient(const std::string& descriptionName) const;

    // A new outgoing session, named by a fresh random id, or NULL (no
    // thread, too many sessions, no client for the name). `local` is this
    // side's address; empty when it is not known.
    Session* CreateSession(const Jid& local, const std::string& descriptionName);
    // The live session that a message from `from` with these attributes
    // names, or NULL. Changes nothing: a session learns how its peer names
    // this side only from a message it takes (Session::PeerNameMatches).
    Session* FindSession(const std::string& sid, const std::string& initiator, const Jid& from) const;
    // The live session that wrote a message with these attributes to `to`,
    // or NULL.
    Session* FindSentSession(const std::string& sid, const std::string& initiator, const Jid& to) const;
    size_t session_count() const { return m_own.size() + m_peer.size(); }

    // A parsed received message (SessionClient::OnIncomingStanza).
    void OnIncomingMessage(const SessionMessage& msg);

    // Sessions ask whether signalling is ready; the answer comes through
    // OnSignalingReady, now or later.
    signal0<> SignalRequestSignaling;
    void OnSignalingReady();

    // (session, whether it was made for a received initiate)
    signal2<Session*, bool> SignalSessionCreate;
    signal1<Session*> SignalSessionDestroy;

    // *** For sessions ***
    void RequestSignaling() { SignalRequestSignaling(); }
    // Takes an ended session out of the routing and destroys it later.
    void OnSessionEnded(Session* session);

private:
    enum { MSG_DESTROY = 1 };
    using PeerKey = std::pair<std::string, std::string>;  // (id, initiator address)

    static constexpr size_t kRememberedEnded = 256;

    void OnMessage(Message* msg) override;
    void DestroyEnded();
    void RememberEnded(const PeerKey& key);

    TransportFactory* m_factory;
    Thread* m_thread;
    int m_timeoutSeconds = kDefaultSessionTimeoutSeconds;
    std::map<std::string, SessionClient*> m_clients;
    // Live sessions: this side's by id, the peers' by (id, initiator).
    std::map<std::string, std::unique_ptr<Session>> m_own;
    std::map<PeerKey, std::unique_ptr<Session>> m_peer;
    // Ended, waiting for the queue to destroy them.
    std::map<Session*, std::unique_ptr<Session>> m_ended;
    // The peers' sessions that ended lately, so that a replayed initiate
    // does not offer the same tunnel again.
    std::set<PeerKey> m_endedKeys;
    std::deque<PeerKey> m_endedOrder;
};

}  // namespace p2p
