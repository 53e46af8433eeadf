// One session message as the session layer handles it, and its stanza
// form (docs/protocol.md, "Sessions").
//
// A received message points into the stanza it was parsed from, which
// stays alive until the message has been handled; the stanza and its iq
// id are kept with it for the acknowledgement. An outgoing message points
// at elements that its sender keeps for the duration of the send.
#pragma once

#include "p2p/xmpp/jid.h"

#include <memory>
#include <string>
#include <vector>

namespace p2p {

class XmlElement;

struct SessionMessage {
    enum Type {
        TYPE_INITIATE,
        TYPE_ACCEPT,
        TYPE_MODIFY,
        TYPE_CANDIDATES,
        TYPE_REJECT,
        TYPE_REDIRECT,
        TYPE_TERMINATE,
    };

    Type type = TYPE_INITIATE;
    std::string sid;
    // The "initiator" attribute as written.
    std::string initiator;
    // Received: the sender as the talk service named it. Outgoing: unused.
    Jid from;
    // Outgoing: the peer. Received: unused.
    Jid to;
    // initiate, accept, modify: the session description.
    const XmlElement* description = nullptr;
    // candidates: the `candidate` elements.
    std::vector<const XmlElement*> candidates;
    // redirect: the target's address.
    Jid target;
    // reject, terminate: an optional reason for people reading traces.
    std::string reason;

    // Received only: the stanza and the text of its iq "id" (empty when it
    // had none), for the acknowledgement.
    const XmlElement* stanza = nullptr;
    std::string stanzaId;
};

// "initiate", "accept", ...
const char* SessionMessageTypeName(SessionMessage::Type type);

// The one `session` child of a stanza; NULL when it has none or several.
const XmlElement* FindSessionChild(const XmlElement* stanza);

// Parses a received "set" stanza whose "from" names its sender. False,
// with `msg` unspecified, when the stanza is refused: see "What is
// refused" in docs/protocol.md. Checks the form only; whether a session
// takes the message is the session's business.
bool ParseSessionMessage(const XmlElement* stanza, SessionMessage* msg);

// Whether `sid` is a session id that a receiver takes.
bool IsValidSessionId(const std::string& sid);

// The "set" stanza of an outgoing message, addressed to msg.to.
std::unique_ptr<XmlElement> WriteSessionMessage(const SessionMessage& msg);

}  // namespace p2p
