#include "p2p/base/socketaddress.h"

#include <cctype>
#include <tuple>

namespace p2p {

namespace {

std::string Lowercase(const std::string& text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

SocketAddress::SocketAddress() : m_ip(0), m_port(0) {}

SocketAddress::SocketAddress(const std::string& hostname, int port) : m_ip(0), m_port(0) {
    SetIP(hostname);
    SetPortNumber(port);
}

SocketAddress::SocketAddress(uint32_t ip, int port) : m_ip(ip), m_port(0) {
    SetPortNumber(port);
}

void SocketAddress::Clear() {
    m_hostname.clear();
    m_ip = 0;
    m_port = 0;
}

bool SocketAddress::SetIP(const std::string& hostname) {
    uint32_t ip = 0;
    if (StringToIP(hostname, &ip)) {
        m_hostname.clear();
        m_ip = ip;
        return true;
    }
    if (!IsValidHostname(hostname)) return false;
    m_hostname = hostname;
    m_ip = 0;
    return true;
}

void SocketAddress::SetIP(uint32_t ip) {
    m_hostname.clear();
    m_ip = ip;
}

bool SocketAddress::SetPortNumber(int port) {
    if (port < 0 || port > 65535) return false;
    m_port = static_cast<uint16_t>(port);
    return true;
}

bool SocketAddress::FromString(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string portText = text.substr(colon + 1);
    if (portText.empty() || portText.size() > 5) return false;
    int port = 0;
    for (char c : portText) {
        if (!IsDigit(c)) return false;
        port = port * 10 + (c - '0');
    }
    SocketAddress parsed;
    if (!parsed.SetIP(text.substr(0, colon)) || !parsed.SetPortNumber(port)) return false;
    *this = parsed;
    return true;
}

std::string SocketAddress::ToString() const {
    return IPAsString() + ":" + std::to_string(m_port);
}

std::string SocketAddress::IPAsString() const {
    if (IsUnresolved()) return m_hostname;
    return IPToString(m_ip);
}

bool SocketAddress::IsAny() const {
    return m_ip == 0 && m_hostname.empty();
}

bool SocketAddress::IsLoopbackIP() const {
    return (m_ip >> 24) == 127;
}

bool SocketAddress::IsPrivateIP() const {
    return (m_ip >> 24) == 10 ||             // 10.0.0.0/8
           (m_ip >> 20) == 0xAC1 ||          // 172.16.0.0/12
           (m_ip >> 16) == 0xC0A8 ||         // 192.168.0.0/16
           (m_ip >> 16) == 0xA9FE;           // 169.254.0.0/16, link-local
}

bool SocketAddress::operator==(const SocketAddress& other) const {
    if (m_ip != other.m_ip || m_port != other.m_port) return false;
    return m_ip != 0 || Lowercase(m_hostname) == Lowercase(other.m_hostname);
}

bool SocketAddress::operator<(const SocketAddress& other) const {
    if (m_ip != other.m_ip) return m_ip < other.m_ip;
    if (m_port != other.m_port) return m_port < other.m_port;
    return m_ip == 0 && Lowercase(m_hostname) < Lowercase(other.m_hostname);
}

bool SocketAddress::EqualIPs(const SocketAddress& other) const {
    return m_ip == other.m_ip && (m_ip != 0 || Lowercase(m_hostname) == Lowercase(other.m_hostname));
}

bool SocketAddress::StringToIP(const std::string& text, uint32_t* ip) {
    uint32_t value = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        const size_t begin = pos;
        unsigned number = 0;
        while (pos < text.size() && IsDigit(text[pos]) && pos - begin < 3) {
            number = number * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const size_t digits = pos - begin;
        if (digits == 0 || number > 255 || (digits > 1 && text[begin] == '0')) return false;
        value = (value << 8) | number;
    }
    if (pos != text.size()) return false;
    *ip = value;
    return true;
}

std::string SocketAddress::IPToString(uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
           std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

bool SocketAddress::IsValidHostname(const std::string& text) {
    if (text.empty() || text.size() > 253) return false;
    bool allNumeric = true;
    size_t labelStart = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            const size_t length = i - labelStart;
            if (length == 0 || length > 63) return false;
            if (text[labelStart] == '-' || text[i - 1] == '-') return false;
            labelStart = i + 1;
            continue;
        }
        const char c = text[i];
        if (!IsDigit(c)) allNumeric = false;
        if (!IsDigit(c) && !std::isalpha(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    // Digits and dots that failed as an address are a bad address, not a name.
    return !allNumeric;
}

}  // namespace p2p
