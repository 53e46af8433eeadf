#include "p2p/session/sessionmanager.h"

#include "p2p/base/random.h"
#include "p2p/base/thread.h"
#include "p2p/session/session.h"
#include "p2p/session/sessionclient.h"
#include "p2p/session/sessionmessage.h"
#include "p2p/xml/xmlelement.h"

#include <vector>

namespace p2p {

namespace {

const char kIdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

SessionManager::SessionManager(TransportFactory* factory, Thread* worker)
    : m_factory(factory), m_thread(worker ? worker : Thread::Current()) {}

SessionManager::~SessionManager() {
    std::vector<std::unique_ptr<Session>> all;
    for (auto& entry : m_own) all.push_back(std::move(entry.second));
    for (auto& entry : m_peer) all.push_back(std::move(entry.second));
    for (auto& entry : m_ended) all.push_back(std::move(entry.second));
    m_own.clear();
    m_peer.clear();
    m_ended.clear();
    for (auto& session : all) {
        SignalSessionDestroy(session.get());
        session.reset();
    }
    for (auto& entry : m_clients) entry.second->OnManagerDestroyed();
}

void SessionManager::AddClient(const std::string& descriptionName, SessionClient* client) {
    m_clients[descriptionName] = client;
}

void SessionManager::RemoveClient(const std::string& descriptionName) {
    m_clients.erase(descriptionName);
}

SessionClient* SessionManager::GetClient(const std::string& descriptionName) const {
    auto it = m_clients.find(descriptionName);
    return it == m_clients.end() ? nullptr : it->second;
}

Session* SessionManager::CreateSession(const Jid& local, const std::string& descriptionName) {
    if (!m_thread || session_count() >= kMaxSessions || !GetClient(descriptionName)) return nullptr;
    std::string sid;
    do {
        if (!CreateRandomString(kSessionIdLength, kIdAlphabet, &sid)) return nullptr;
    } while (m_own.count(sid));
    auto owned = std::make_unique<Session>(this, sid, descriptionName, true, Jid(), local.Str(),
                                           m_timeoutSeconds * 1000);
    Session* session = owned.get();
    m_own[sid] = std::move(owned);
    SignalSessionCreate(session, false);
    return session;
}

Session* SessionManager::FindSession(const std::string& sid, const std::string& initiator,
                                     const Jid& from) const {
    const std::string sender = from.Str();
    if (initiator.empty() || initiator == sender) {
        // The sender started it.
        auto it = m_peer.find(PeerKey(sid, sender));
        return it == m_peer.end() ? nullptr : it->second.get();
    }
    // This side started it: the sender must be its peer, and must call
    // this side what it always does.
    auto it = m_own.find(sid);
    if (it == m_own.end()) return nullptr;
    Session* session = it->second.get();
    if (session->remote() != from) return nullptr;
    const std::string& own = session->initiator_name();
    if (!own.empty()) return initiator == own ? session : nullptr;
    return session->PeerNameMatches(initiator) ? session : nullptr;
}

Session* SessionManager::FindSentSession(const std::string& sid, const std::string& initiator,
                                         const Jid& to) const {
    // A peer's session names the peer as initiator; one of this side's
    // names this side as it knows itself.
    const std::string peer = to.Str();
    if (!initiator.empty() && initiator == peer) {
        auto it = m_peer.find(PeerKey(sid, peer));
        return it == m_peer.end() ? nullptr : it->second.get();
    }
    auto it = m_own.find(sid);
    if (it == m_own.end()) return nullptr;
    Session* session = it->second.get();
    return session->remote() == to && session->initiator_name() == initiator ? session : nullptr;
}

void SessionManager::OnIncomingMessage(const SessionMessage& msg) {
    if (msg.type == SessionMessage::TYPE_INITIATE) {
        if (!m_thread || !msg.description) return;
        // Only the initiator offers a session, and in its own name.
        if (!msg.initiator.empty() && msg.initiator != msg.from.Str()) return;
        const PeerKey key(msg.sid, msg.from.Str());
        if (m_peer.count(key) || m_endedKeys.count(key)) return;  // a replay
        if (session_count() >= kMaxSessions) return;
        const std::string& name = msg.description->Name().Namespace();
        SessionClient* client = GetClient(name);
        if (!client || !client->CheckDescription(msg.description, msg.type)) return;
        auto owned = std::make_unique<Session>(this, msg.sid, name, false, msg.from, msg.from.Str(),
                                               m_timeoutSeconds * 1000);
        Session* session = owned.get();
        m_peer[key] = std::move(owned);
        SignalSessionCreate(session, true);
        session->OnIncomingMessage(msg);
        return;
    }

    Session* session = FindSession(msg.sid, msg.initiator, msg.from);
    if (!session) return;
    if (msg.description) {
        if (msg.description->Name().Namespace() != session->description_name()) return;
        SessionClient* client = GetClient(session->description_name());
        if (!client || !client->CheckDescription(msg.description, msg.type)) return;
    }
    session->OnIncomingMessage(msg);
}

void SessionManager::OnSignalingReady() {
    std::vector<Session*> live;
    for (auto& entry : m_own) live.push_back(entry.second.get());
    for (auto& entry : m_peer) live.push_back(entry.second.get());
    // An ended session stays allocated until the queue destroys it.
    for (Session* session : live) session->OnSignalingReady();
}

void SessionManager::OnSessionEnded(Session* session) {
    std::unique_ptr<Session> owned;
    auto own = m_own.find(session->id());
    if (own != m_own.end() && own->second.get() == session) {
        owned = std::move(own->second);
        m_own.erase(own);
    } else {
        const PeerKey key(session->id(), session->remote().Str());
        auto peer = m_peer.find(key);
        if (peer == m_peer.end() || peer->second.get() != session) return;
        owned = std::move(peer->second);
        m_peer.erase(peer);
        RememberEnded(key);
    }
    if (m_ended.empty()) m_thread->Post(this, MSG_DESTROY);
    m_ended[session] = std::move(owned);
}

void SessionManager::RememberEnded(const PeerKey& key) {
    if (!m_endedKeys.insert(key).second) return;
    m_endedOrder.push_back(key);
    if (m_endedOrder.size() > kRememberedEnded) {
        m_endedKeys.erase(m_endedOrder.front());
        m_endedOrder.pop_front();
    }
}

void SessionManager::OnMessage(Message* msg) {
    if (msg->message_id == MSG_DESTROY) DestroyEnded();
}

void SessionManager::DestroyEnded() {
    // A destroy handler may end more sessions; they go in this round too.
    while (!m_ended.empty()) {
        auto it = m_ended.begin();
        std::unique_ptr<Session> session = std::move(it->second);
        m_ended.erase(it);
        SignalSessionDestroy(session.get());
        session.reset();
    }
}

}  // namespace p2p
