#include "p2p/xmpp/jid.h"

#include <cstring>

#include "p2p/xml/utf8.h"

namespace p2p {

namespace {

bool IsControl(unsigned long code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// White space as Unicode's Zs class and the line and paragraph separators.
bool IsSpace(unsigned long code) {
    return code == 0x20 || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) ||
           code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
}

// Calls check for each character; false when the text is not UTF-8 or a
// character fails.
template <typename Check>
bool EachCharacter(const std::string& text, Check check) {
    for (size_t i = 0; i < text.size();) {
        unsigned long code;
        const size_t length = DecodeUtf8(text, i, &code);
        if (length == 0 || !check(code)) return false;
        i += length;
    }
    return true;
}

bool IsValidNode(const std::string& node) {
    if (node.empty() || node.size() > Jid::kMaxPartLength) return false;
    return EachCharacter(node, [](unsigned long code) {
        return !IsControl(code) && !IsSpace(code) && (code >= 0x80 || !std::strchr("\"&'/:<>@", static_cast<int>(code)));
    });
}

bool IsValidIpv6Literal(const std::string& domain) {
    if (domain.size() < 4 || domain.front() != '[' || domain.back() != ']') return false;
    for (size_t i = 1; i + 1 < domain.size(); ++i) {
        const char c = domain[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') return false;
    }
    return domain.find(':') != std::string::npos;
}

bool IsValidDomain(const std::string& domain) {
    if (domain.empty() || domain.size() > Jid::kMaxPartLength) return false;
    if (domain.front() == '[') return IsValidIpv6Literal(domain);
    // Labels are not empty; one final dot is allowed (RFC 7622 3.2).
    bool labelStart = true;
    for (size_t i = 0; i < domain.size(); ++i) {
        if (domain[i] == '.') {
            if (labelStart) return false;
            labelStart = true;
        } else {
            labelStart = false;
        }
    }
    if (domain == ".") return false;
    return EachCharacter(domain, [](unsigned long code) {
        if (code >= 0x80) return !IsControl(code) && !IsSpace(code);
        return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') ||
               code == '-' || code == '_' || code == '.';
    });
}

bool IsValidResource(const std::string& resource) {
    if (resource.empty() || resource.size() > Jid::kMaxPartLength) return false;
    return EachCharacter(resource, [](unsigned long code) { return !IsControl(code); });
}

}  // namespace

Jid::Jid(const std::string& text) {
    // RFC 7622 3.2: the resource starts at the first "/", the node ends at
    // the first "@" before it.
    const size_t slash = text.find('/');
    const size_t at = text.substr(0, slash).find('@');
    if (slash != std::string::npos && slash + 1 == text.size()) return;  // "domain/"
    if (at != std::string::npos && at == 0) return;                      // "@domain"
    const size_t domainStart = at == std::string::npos ? 0 : at + 1;
    const size_t domainEnd = slash == std::string::npos ? text.size() : slash;
    Assign(at == std::string::npos ? std::string() : text.substr(0, at), text.substr(domainStart, domainEnd - domainStart),
           slash == std::string::npos ? std::string() : text.substr(slash + 1));
}

Jid::Jid(const std::string& node, const std::string& domain, const std::string& resource) {
    Assign(node, domain, resource);
}

void Jid::Assign(const std::string& node, const std::string& domain, const std::string& resource) {
    if ((!node.empty() && !IsValidNode(node)) || !IsValidDomain(domain) ||
        (!resource.empty() && !IsValidResource(resource)))
        return;
    m_node = node;
    m_domain = domain;
    m_resource = resource;
}

std::string Jid::Str() const {
    if (!IsValid()) return std::string();
    std::string text;
    if (!m_node.empty()) text += m_node + "@";
    text += m_domain;
    if (!m_resource.empty()) text += "/" + m_resource;
    return text;
}

Jid Jid::BareJid() const {
    Jid bare;
    bare.m_node = m_node;
    bare.m_domain = m_domain;
    return bare;
}

bool Jid::operator<(const Jid& other) const noexcept {
    if (int order = m_domain.compare(other.m_domain)) return order < 0;
    if (int order = m_node.compare(other.m_node)) return order < 0;
    return m_resource < other.m_resource;
}

}  // namespace p2p
