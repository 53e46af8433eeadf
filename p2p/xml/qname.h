// QName: an XML name as namespaces see it, a namespace URI and a local
// name. Two names are the same when both parts are equal byte for byte;
// the prefix a document happened to use is not part of the name.
#pragma once

#include <string>
#include <utility>

namespace p2p {

class QName {
public:
    QName() = default;
    // An empty namespace is "no namespace".
    QName(std::string ns, std::string local) : m_namespace(std::move(ns)), m_local(std::move(local)) {}

    const std::string& Namespace() const noexcept { return m_namespace; }
    const std::string& LocalPart() const noexcept { return m_local; }

    // "{namespace}local", or "local" for a name in no namespace: one
    // unambiguous text for messages and test output.
    std::string Merged() const;

    bool operator==(const QName& other) const noexcept {
        return m_local == other.m_local && m_namespace == other.m_namespace;
    }
    bool operator!=(const QName& other) const noexcept { return !(*this == other); }
    // Namespace first, then local name.
    bool operator<(const QName& other) const noexcept;

private:
    std::string m_namespace;
    std::string m_local;
};

}  // namespace p2p
