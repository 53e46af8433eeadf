#include "p2p/session/tunnelsessionclient.h"

#include "p2p/base/random.h"
#include "p2p/session/session.h"
#include "p2p/session/sessionconstants.h"
#include "p2p/session/sessionmanager.h"
#include "p2p/session/tunnelsession.h"
#include "p2p/session/tunnelstream.h"
#include "p2p/xml/xmlelement.h"

#include <vector>

namespace p2p {

TunnelSessionClient::TunnelSessionClient(const Jid& jid, SessionManager* manager)
    : SessionClient(jid, manager, NS_TUNNEL) {}

TunnelSessionClient::~TunnelSessionClient() {
    std::vector<Session*> sessions;
    for (auto& entry : m_tunnels) {
        entry.second->DetachStream();
        sessions.push_back(entry.first);
    }
    for (Session* session : sessions) session->Terminate("closed", kErrorAborted);
    m_tunnels.clear();
}

StreamInterface* TunnelSessionClient::CreateTunnel(const Jid& to, const std::string& description) {
    SessionManager* manager = session_manager();
    if (!manager || !to.IsValid() || description.size() > kMaxDescriptionText) return nullptr;
    Session* session = manager->CreateSession(jid(), NS_TUNNEL);
    TunnelSession* tunnel = session ? Find(session) : nullptr;
    if (!tunnel) {
        if (session) session->Terminate("failed", kErrorAborted);
        return nullptr;
    }
    TunnelStream* stream = tunnel->MakeStream();
    if (!session->Initiate(to, TunnelSession::MakeDescription(tunnel->local_conversation(), description))) {
        delete stream;  // ends the session that never went out
        return nullptr;
    }
    stream->OnHandedOut();
    return stream;
}

StreamInterface* TunnelSessionClient::AcceptTunnel(Session* session) {
    TunnelSession* tunnel = Find(session);
    if (!tunnel || session->is_initiator() || session->accepted() ||
        session->state() != Session::STATE_RECEIVEDINITIATE)
        return nullptr;
    TunnelStream* stream = tunnel->MakeStream();
    if (!stream) return nullptr;
    if (!session->Accept(TunnelSession::MakeDescription(tunnel->local_conversation(), std::string()))) {
        delete stream;
        return nullptr;
    }
    stream->OnHandedOut();
    return stream;
}

void TunnelSessionClient::DeclineTunnel(Session* session) {
    if (Find(session)) session->Reject("declined");
}

bool TunnelSessionClient::CheckDescription(const XmlElement* description, SessionMessage::Type /*type*/) const {
    if (!description || description->Name() != QN_TUNNEL_DESCRIPTION) return false;
    // The item's description travels as text, never as markup.
    if (description->FirstElement()) return false;
    uint32_t conversation = 0;
    if (!TunnelSession::ParseConversation(description, &conversation)) return false;
    return description->BodyText().size() <= kMaxDescriptionText;
}

void TunnelSessionClient::OnIncomingTunnel(TunnelSession* tunnel) {
    Session* session = tunnel->session();
    SignalIncomingTunnel(this, session->remote(), tunnel->RemoteText(), session);
}

void TunnelSessionClient::OnSessionCreate(Session* session, bool /*receivedInitiate*/) {
    const uint32_t conversation = CreateRandomNonZeroId();
    if (conversation == 0) return;  // no tunnel without an unguessable id
    m_tunnels[session] = std::make_unique<TunnelSession>(this, session, conversation);
}

void TunnelSessionClient::OnSessionDestroy(Session* session) {
    m_tunnels.erase(session);
}

TunnelSession* TunnelSessionClient::Find(Session* session) const {
    auto it = m_tunnels.find(session);
    return it == m_tunnels.end() ? nullptr : it->second.get();
}

}  // namespace p2p
