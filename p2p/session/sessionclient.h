// SessionClient: the bridge between the signalling (stanzas in and out)
// and the sessions of one description namespace.
//
// Received "set" stanzas come in through OnIncomingStanza, received
// results through OnFailedSend. Every session message that a session of
// this client sends leaves through SignalSendStanza with flag 0: the
// stanza is made for the call and the receiver takes it over and deletes
// it once sent. A receiver that cannot send it calls OnUndeliveredStanza
// before deleting it, which ends the stanza's session; a session may end
// inside its own send. Every received message that such a session takes is
// acknowledged through SignalSendStanza with flag 1: an iq "result" to
// the sender with the received id, which stays the client's and is
// destroyed when the signal returns. Connect one receiver.
#pragma once

#include "p2p/base/sigslot.h"
#include "p2p/session/sessionmessage.h"
#include "p2p/xmpp/jid.h"

#include <string>

namespace p2p {

class Session;
class SessionManager;
class XmlElement;

class SessionClient : public has_slots<> {
public:
    // Registers with `manager` under `descriptionName`; `jid` is this
    // side's address, empty when it is not known.
    SessionClient(const Jid& jid, SessionManager* manager, const std::string& descriptionName);
    ~SessionClient() override;

    const Jid& jid() const { return m_jid; }
    // NULL once the manager is gone.
    SessionManager* session_manager() const { return m_manager; }
    const std::string& GetSessionDescriptionName() const { return m_descriptionName; }

    // A received stanza of type "set", whose "from" names its sender; the
    // caller keeps it. Anything without one session child in the session
    // namespace, or that the parse refuses, is ignored.
    void OnIncomingStanza(const XmlElement* stanza);
    // The entry of received results: takes them without effect.
    void OnFailedSend(const XmlElement* stanza, const XmlElement* failure);
    // A stanza handed over through SignalSendStanza that could not be
    // sent; the caller keeps it. Its session, if it still lives, ends with
    // kErrorUnreachable.
    void OnUndeliveredStanza(const XmlElement* stanza);

    // (this client, the stanza, 0: handed over / 1: an acknowledgement)
    signal3<SessionClient*, const XmlElement*, int> SignalSendStanza;

    void OnOutgoingMessage(Session* session, const SessionMessage& msg);
    void OnSessionCreateSlot(Session* session, bool receivedInitiate);
    void OnSessionDestroySlot(Session* session);

    // Whether a received description of this client's namespace is
    // well-formed for a message of that type.
    virtual bool CheckDescription(const XmlElement* description, SessionMessage::Type type) const = 0;

    // The manager is being destroyed.
    void OnManagerDestroyed();

protected:
    virtual void OnSessionCreate(Session* session, bool receivedInitiate) = 0;
    virtual void OnSessionDestroy(Session* session) = 0;

private:
    void OnAcknowledge(Session* session, const SessionMessage& msg);

    Jid m_jid;
    SessionManager* m_manager;
    std::string m_descriptionName;
};

}  // namespace p2p
