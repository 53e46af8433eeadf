#include "p2p/session/sessionclient.h"

#include "p2p/session/session.h"
#include "p2p/base/check.h"
#include "p2p/session/sessionmanager.h"
#include "p2p/xml/xmlelement.h"
#include "p2p/xmpp/constants.h"

#include <cstddef>

namespace p2p {

SessionClient::SessionClient(const Jid& jid, SessionManager* manager, const std::string& descriptionName)
    : m_jid(jid), m_manager(manager), m_descriptionName(descriptionName) {
    if (!m_manager) return;
    m_manager->AddClient(m_descriptionName, this);
    m_manager->SignalSessionCreate.connect(this, &SessionClient::OnSessionCreateSlot);
    m_manager->SignalSessionDestroy.connect(this, &SessionClient::OnSessionDestroySlot);
}

SessionClient::~SessionClient() {
    if (m_manager && m_manager->GetClient(m_descriptionName) == this) m_manager->RemoveClient(m_descriptionName);
}

void SessionClient::OnManagerDestroyed() {
    m_manager = nullptr;
}

void SessionClient::OnIncomingStanza(const XmlElement* stanza) {
    if (!m_manager || !stanza) return;
    SessionMessage msg;
    if (!ParseSessionMessage(stanza, &msg)) return;
    m_manager->OnIncomingMessage(msg);
}

void SessionClient::OnFailedSend(const XmlElement* stanza, const XmlElement* /*failure*/) {
    if (!m_manager || !stanza) return;
    const XmlElement* child = FindSessionChild(stanza);
    if (!child) return;
    // Acknowledgements of what this side sent: nothing waits for them.
    Session* session = m_manager->FindSession(child->Attr(QN_ID), child->Attr(QN_INITIATOR),
                                              Jid(stanza->Attr(QN_FROM)));
    if (session) P2P_CHECK(stanza->Attr(QN_TYPE) == STR_RESULT);
}

void SessionClient::OnUndeliveredStanza(const XmlElement* stanza) {
    if (!m_manager || !stanza) return;
    const XmlElement* child = FindSessionChild(stanza);
    if (!child) return;
    Session* session = m_manager->FindSentSession(child->Attr(QN_ID), child->Attr(QN_INITIATOR),
                                                  Jid(stanza->Attr(QN_TO)));
    if (session && session->description_name() == m_descriptionName) session->OnUndeliveredMessage();
}

void SessionClient::OnOutgoingMessage(Session* /*session*/, const SessionMessage& msg) {
    XmlElement* stanza = WriteSessionMessage(msg).release();
    if (SignalSendStanza.is_empty()) {
        delete stanza;
        return;
    }
    SignalSendStanza(this, stanza, 0);
}

void SessionClient::OnSessionCreateSlot(Session* session, bool receivedInitiate) {
    if (session->description_name() != m_descriptionName) return;
    session->SignalOutgoingMessage.connect(this, &SessionClient::OnOutgoingMessage);
    session->SignalAcknowledge.connect(this, &SessionClient::OnAcknowledge);
    OnSessionCreate(session, receivedInitiate);
}

void SessionClient::OnSessionDestroySlot(Session* session) {
    if (session->description_name() != m_descriptionName) return;
    OnSessionDestroy(session);
    session->SignalOutgoingMessage.disconnect(this);
    session->SignalAcknowledge.disconnect(this);
}

void SessionClient::OnAcknowledge(Session* /*session*/, const SessionMessage& msg) {
    const XmlElement* original_stanza = msg.stanza;
    if (!P2P_CHECK(original_stanza != NULL)) return;
    if (!P2P_CHECK(original_stanza->HasAttr(QN_FROM))) return;
    XmlElement ack(QN_IQ);
    ack.SetAttr(QN_TYPE, STR_RESULT);
    ack.SetAttr(QN_TO, original_stanza->Attr(QN_FROM));
    ack.SetAttr(QN_ID, msg.stanzaId);
    SignalSendStanza(this, &ack, 1);
}

}  // namespace p2p
