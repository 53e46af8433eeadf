#include "p2p/xml/qname.h"

namespace p2p {

std::string QName::Merged() const {
    if (m_namespace.empty()) return m_local;
    return "{" + m_namespace + "}" + m_local;
}

bool QName::operator<(const QName& other) const noexcept {
    int order = m_namespace.compare(other.m_namespace);
    if (order != 0) return order < 0;
    return m_local < other.m_local;
}

}  // namespace p2p
