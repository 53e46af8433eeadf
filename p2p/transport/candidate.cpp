#include "p2p/transport/candidate.h"

#include <algorithm>

#include "p2p/transport/iptext.h"
#include "p2p/xml/xmlelement.h"

namespace p2p {

const QName QN_TRANSPORT_CANDIDATE(NS_TRANSPORT, "candidate");

namespace {

const QName QN_PROTOCOL("", "protocol");
const QName QN_ADDRESS("", "address");
const QName QN_PORT("", "port");
const QName QN_CANDIDATE_TYPE("", "type");
const QName QN_PRIORITY("", "priority");
const QName QN_UFRAG("", "ufrag");
const QName QN_PASSWORD("", "password");
const QName QN_GENERATION("", "generation");
const QName QN_NETWORK("", "network");

// Plain decimal: digits only, no sign, no leading zero, at most max.
bool ParseDecimal(const std::string& text, uint64_t max, uint64_t* value) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + uint64_t(c - '0');
    }
    if (result > max) return false;
    *value = result;
    return true;
}

}  // namespace

bool Candidate::IsNetworkLabel(const std::string& text) {
    if (text.empty() || text.size() > Candidate::kMaxNetworkLabel) return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

const char* Candidate::ProtocolName(Protocol protocol) {
    return protocol == Protocol::kTcp ? "tcp" : "udp";
}

const char* Candidate::TypeName(Type type) {
    switch (type) {
    case Type::kServerReflexive:
        return "srflx";
    case Type::kPeerReflexive:
        return "prflx";
    default:
        return "host";
    }
}

bool Candidate::IsIceChars(const std::string& text, size_t minSize, size_t maxSize) {
    if (text.size() < minSize || text.size() > maxSize) return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

std::unique_ptr<XmlElement> Candidate::ToXml() const {
    auto element = std::make_unique<XmlElement>(QN_TRANSPORT_CANDIDATE);
    element->SetAttr(QN_PROTOCOL, ProtocolName(protocol));
    element->SetAttr(QN_ADDRESS, FormatIpText(address));
    element->SetAttr(QN_PORT, std::to_string(address.port));
    element->SetAttr(QN_CANDIDATE_TYPE, TypeName(type));
    element->SetAttr(QN_PRIORITY, std::to_string(priority));
    element->SetAttr(QN_UFRAG, ufrag);
    element->SetAttr(QN_PASSWORD, password);
    element->SetAttr(QN_GENERATION, std::to_string(generation));
    element->SetAttr(QN_NETWORK, network);
    return element;
}

bool Candidate::FromXml(const XmlElement& element, Candidate* candidate) {
    if (element.Name() != QN_TRANSPORT_CANDIDATE) return false;
    Candidate c;

    const std::string& protocol = element.Attr(QN_PROTOCOL);
    if (protocol == "udp") c.protocol = Protocol::kUdp;
    else if (protocol == "tcp") c.protocol = Protocol::kTcp;
    else return false;

    if (!ParseIpText(element.Attr(QN_ADDRESS), &c.address) || IsUnusableDestination(c.address)) return false;

    uint64_t number = 0;
    if (!ParseDecimal(element.Attr(QN_PORT), 65535, &number) || number == 0) return false;
    c.address.port = static_cast<uint16_t>(number);

    const std::string& type = element.Attr(QN_CANDIDATE_TYPE);
    if (type == "host") c.type = Type::kHost;
    else if (type == "srflx") c.type = Type::kServerReflexive;
    else if (type == "prflx") c.type = Type::kPeerReflexive;
    else return false;
    if (c.protocol == Protocol::kTcp && c.type != Type::kHost) return false;

    if (!ParseDecimal(element.Attr(QN_PRIORITY), kMaxPriority, &number) || number == 0) return false;
    c.priority = static_cast<uint32_t>(number);

    c.ufrag = element.Attr(QN_UFRAG);
    c.password = element.Attr(QN_PASSWORD);
    if (!IsIceChars(c.ufrag, kMinUfrag, kMaxUfrag) || !IsIceChars(c.password, kMinPassword, kMaxPassword))
        return false;

    if (!ParseDecimal(element.Attr(QN_GENERATION), 0xFFFFFFFFull, &number)) return false;
    c.generation = static_cast<uint32_t>(number);

    c.network = element.Attr(QN_NETWORK);
    if (!IsNetworkLabel(c.network)) return false;

    *candidate = std::move(c);
    return true;
}

uint32_t Candidate::ComputePriority(Type type, Protocol protocol, unsigned networkIndex) {
    uint32_t typePreference = kHostPreference;
    if (protocol == Protocol::kTcp) typePreference = kTcpHostPreference;
    else if (type == Type::kPeerReflexive) typePreference = kPeerReflexivePreference;
    else if (type == Type::kServerReflexive) typePreference = kServerReflexivePreference;
    const uint32_t localPreference = networkIndex > 65535 ? 0 : 65535 - networkIndex;
    return (typePreference << 24) + (localPreference << 8) + 255;
}

uint64_t Candidate::PairPriority(uint32_t controlling, uint32_t controlled) {
    const uint64_t g = controlling, d = controlled;
    return (std::min(g, d) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

}  // namespace p2p
