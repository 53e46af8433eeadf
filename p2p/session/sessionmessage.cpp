#include "p2p/session/sessionmessage.h"

#include "p2p/session/sessionconstants.h"
#include "p2p/xml/xmlelement.h"
#include "p2p/xmpp/constants.h"

#include <cstring>

namespace p2p {

namespace {

const char* const kTypeNames[] = {
    "initiate", "accept", "modify", "candidates", "reject", "redirect", "terminate",
};

bool ParseType(const std::string& text, SessionMessage::Type* type) {
    for (size_t i = 0; i < sizeof(kTypeNames) / sizeof(kTypeNames[0]); ++i) {
        if (text == kTypeNames[i]) {
            *type = static_cast<SessionMessage::Type>(i);
            return true;
        }
    }
    return false;
}

bool CarriesDescription(SessionMessage::Type type) {
    return type == SessionMessage::TYPE_INITIATE || type == SessionMessage::TYPE_ACCEPT ||
           type == SessionMessage::TYPE_MODIFY;
}

// The one child named "description" in some namespace; NULL for none or
// several.
const XmlElement* FindDescription(const XmlElement* session) {
    const XmlElement* found = nullptr;
    for (const XmlElement* child = session->FirstElement(); child; child = child->NextElement()) {
        if (child->Name().LocalPart() != kDescriptionName || child->Name().Namespace().empty()) continue;
        if (found) return nullptr;
        found = child;
    }
    return found;
}

}  // namespace

const char* SessionMessageTypeName(SessionMessage::Type type) {
    return kTypeNames[type];
}

const XmlElement* FindSessionChild(const XmlElement* stanza) {
    const XmlElement* session = stanza->FirstNamed(QN_SESSION);
    if (!session || session->NextNamed(QN_SESSION)) return nullptr;
    return session;
}

bool IsValidSessionId(const std::string& sid) {
    if (sid.empty() || sid.size() > kMaxSessionIdLength) return false;
    for (char c : sid) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && !std::strchr("-_.+/", c)) return false;
    }
    return true;
}

bool ParseSessionMessage(const XmlElement* stanza, SessionMessage* msg) {
    if (!stanza || stanza->Name() != QN_IQ || stanza->Attr(QN_TYPE) != STR_SET) return false;
    const XmlElement* session = FindSessionChild(stanza);
    if (!session) return false;

    const std::string& from = stanza->Attr(QN_FROM);
    if (from.size() > kMaxAddressLength) return false;
    msg->from = Jid(from);
    if (!msg->from.IsValid()) return false;
    if (!ParseType(session->Attr(QN_TYPE), &msg->type)) return false;
    msg->sid = session->Attr(QN_ID);
    if (!IsValidSessionId(msg->sid)) return false;
    msg->initiator = session->Attr(QN_INITIATOR);
    if (msg->initiator.size() > kMaxAddressLength) return false;
    // Last of the cheap checks: printing costs as much as the parse did.
    if (stanza->Str().size() > kMaxStanzaSize) return false;

    msg->description = nullptr;
    msg->candidates.clear();
    msg->target = Jid();
    msg->reason.clear();
    if (CarriesDescription(msg->type)) {
        msg->description = FindDescription(session);
        if (!msg->description) return false;
    }
    if (msg->type == SessionMessage::TYPE_CANDIDATES) {
        for (const XmlElement* c = session->FirstNamed(QN_CANDIDATE); c; c = c->NextNamed(QN_CANDIDATE)) {
            if (msg->candidates.size() == kMaxCandidatesPerMessage) return false;
            msg->candidates.push_back(c);
        }
        if (msg->candidates.empty()) return false;
    }
    if (msg->type == SessionMessage::TYPE_REDIRECT) {
        const XmlElement* target = session->FirstNamed(QN_SESSION_TARGET);
        if (!target || target->NextNamed(QN_SESSION_TARGET)) return false;
        const std::string& address = target->Attr(QN_ADDRESS);
        if (address.size() > kMaxAddressLength) return false;
        msg->target = Jid(address);
        if (!msg->target.IsValid()) return false;
    }
    if (msg->type == SessionMessage::TYPE_REJECT || msg->type == SessionMessage::TYPE_TERMINATE) {
        if (const XmlElement* reason = session->FirstNamed(QN_SESSION_REASON)) {
            std::string text = reason->BodyText();
            if (text.size() <= kMaxReasonLength) msg->reason = std::move(text);
        }
    }

    msg->stanza = stanza;
    msg->stanzaId = stanza->Attr(QN_ID);
    return true;
}

std::unique_ptr<XmlElement> WriteSessionMessage(const SessionMessage& msg) {
    auto stanza = std::make_unique<XmlElement>(QN_IQ);
    stanza->SetAttr(QN_TYPE, STR_SET);
    stanza->SetAttr(QN_TO, msg.to.Str());
    XmlElement* session = stanza->AddElement(QN_SESSION);
    session->SetAttr(QN_TYPE, SessionMessageTypeName(msg.type));
    session->SetAttr(QN_ID, msg.sid);
    session->SetAttr(QN_INITIATOR, msg.initiator);
    if (msg.description) session->AddElement(std::make_unique<XmlElement>(*msg.description));
    for (const XmlElement* candidate : msg.candidates)
        session->AddElement(std::make_unique<XmlElement>(*candidate));
    if (msg.type == SessionMessage::TYPE_REDIRECT)
        session->AddElement(QN_SESSION_TARGET)->SetAttr(QN_ADDRESS, msg.target.Str());
    if (!msg.reason.empty()) session->AddElement(QN_SESSION_REASON)->AddText(msg.reason);
    return stanza;
}

}  // namespace p2p
