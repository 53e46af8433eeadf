#include "p2p/session/tunnelsession.h"

#include "p2p/session/sessionconstants.h"
#include "p2p/session/tunnelsessionclient.h"
#include "p2p/session/tunnelstream.h"
#include "p2p/xml/xmlelement.h"

#include <limits>

namespace p2p {

TunnelSession::TunnelSession(TunnelSessionClient* client, Session* session, uint32_t localConversation)
    : m_client(client), m_session(session), m_localConversation(localConversation) {
    m_session->SignalState.connect(this, &TunnelSession::OnSessionState);
    m_session->SignalWritable.connect(this, &TunnelSession::OnSessionWritable);
    m_session->SignalStreamTerminated.connect(this, &TunnelSession::OnSessionStreamTerminated);
}

TunnelSession::~TunnelSession() {
    DetachStream();
}

std::string TunnelSession::RemoteText() const {
    const XmlElement* description = m_session->remote_description();
    return description ? description->BodyText() : std::string();
}

TunnelStream* TunnelSession::MakeStream() {
    if (m_streamMade) return nullptr;
    m_streamMade = true;
    m_stream = new TunnelStream(this);
    return m_stream;
}

void TunnelSession::DetachStream() {
    if (!m_stream) return;
    m_stream->Detach();
    m_stream = nullptr;
}

void TunnelSession::OnStreamCancelled() {
    m_session->Terminate("cancel", kErrorAborted);
}

void TunnelSession::OnStreamDeleted(bool flushing) {
    m_stream = nullptr;
    // A closed stream finishes its flush; the session ends with it.
    if (!flushing) m_session->Terminate("cancel", kErrorAborted);
}

void TunnelSession::OnSessionState(Session* session, Session::State state) {
    switch (state) {
    case Session::STATE_RECEIVEDINITIATE:
        ParseConversation(session->remote_description(), &m_remoteConversation);
        m_client->OnIncomingTunnel(this);
        break;
    case Session::STATE_RECEIVEDACCEPT:
        ParseConversation(session->remote_description(), &m_remoteConversation);
        break;
    default:
        if (session->IsEnded() && m_stream) m_stream->Fail(session->error());  // may delete it
        break;
    }
}

void TunnelSession::OnSessionWritable(Session* session) {
    if (!m_stream) return;
    StreamInterface* inner = session->CreateStream(m_localConversation, m_remoteConversation);
    if (!inner) {
        session->Terminate("failed", kErrorUnreachable);
        return;
    }
    m_stream->Attach(inner);
}

void TunnelSession::OnSessionStreamTerminated(Session* session, int error) {
    if (m_stream) m_stream->OnInnerTerminated(error);
    if (m_stream) m_stream->Fail(error);  // may delete it
    session->Terminate(error ? "failed" : "closed", error ? error : kErrorAborted);
}

std::unique_ptr<XmlElement> TunnelSession::MakeDescription(uint32_t conversation, const std::string& text) {
    auto description = std::make_unique<XmlElement>(QN_TUNNEL_DESCRIPTION);
    description->SetAttr(QN_CONVERSATION, std::to_string(conversation));
    description->AddText(text);
    return description;
}

bool TunnelSession::ParseConversation(const XmlElement* description, uint32_t* conversation) {
    if (!description || !description->HasAttr(QN_CONVERSATION)) return false;
    const std::string& text = description->Attr(QN_CONVERSATION);
    if (text.empty() || text.size() > 10 || text[0] == '0') return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<uint32_t>::max()) return false;
    *conversation = static_cast<uint32_t>(value);
    return true;
}

}  // namespace p2p
