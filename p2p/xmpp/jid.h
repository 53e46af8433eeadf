// Jid: an XMPP address, node@domain/resource (RFC 7622), as UTF-8 text.
//
// Parsing checks the form only: each part at most 1023 bytes of valid
// UTF-8; a node, if there is an "@", not empty and free of the characters
// RFC 7622 forbids there (" & ' / : < > @, white space, controls); a
// domain not empty, made of dot-separated labels of letters, digits, "-"
// and "_" (any non-ASCII character is let through), or an IPv6 literal in
// brackets; a resource, if there is a "/", not empty and free of
// controls. Nothing is normalised: no case folding, no PRECIS mapping, no
// trailing-dot removal, so Str() gives back exactly the text a valid Jid
// was parsed from, and equality compares the parts byte for byte. Peers
// and friends are told apart by exactly that text.
#pragma once

#include <string>

namespace p2p {

class Jid {
public:
    // The empty address, which is not valid.
    Jid() = default;
    // Parses text; an invalid text gives the empty, invalid address.
    explicit Jid(const std::string& text);
    // Built from its parts, checked as if parsed; an empty node or
    // resource means there is none.
    Jid(const std::string& node, const std::string& domain, const std::string& resource);

    bool IsValid() const noexcept { return !m_domain.empty(); }
    bool IsBare() const noexcept { return IsValid() && m_resource.empty(); }

    const std::string& Node() const noexcept { return m_node; }
    const std::string& Domain() const noexcept { return m_domain; }
    const std::string& Resource() const noexcept { return m_resource; }

    // "node@domain/resource" without the parts that are absent; empty for
    // an invalid address.
    std::string Str() const;
    // The address without its resource.
    Jid BareJid() const;

    bool operator==(const Jid& other) const noexcept {
        return m_node == other.m_node && m_domain == other.m_domain && m_resource == other.m_resource;
    }
    bool operator!=(const Jid& other) const noexcept { return !(*this == other); }
    // Domain, then node, then resource.
    bool operator<(const Jid& other) const noexcept;

    static constexpr size_t kMaxPartLength = 1023;

private:
    void Assign(const std::string& node, const std::string& domain, const std::string& resource);

    std::string m_node;
    std::string m_domain;  // empty exactly when the address is invalid
    std::string m_resource;
};

}  // namespace p2p
