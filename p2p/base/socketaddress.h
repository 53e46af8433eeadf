// An IPv4 endpoint: a numeric address and a port, or a host name still to
// be resolved. Free of Windows headers; the conversions to and from the
// system's sockaddr_in and the name look-up live in socketaddresswin32.cpp.
#pragma once

#include <cstdint>
#include <string>

struct sockaddr_in;

namespace p2p {

class SocketAddress {
public:
    // The empty address: no host name, address 0, port 0.
    SocketAddress();
    // `hostname` may be dotted numeric text, which becomes the address.
    // A port outside 0..65535 leaves the port 0.
    SocketAddress(const std::string& hostname, int port);
    // `ip` in host byte order.
    SocketAddress(uint32_t ip, int port);

    void Clear();

    const std::string& hostname() const { return m_hostname; }
    // Host byte order; 0 while a host name is unresolved.
    uint32_t ip() const { return m_ip; }
    uint16_t port() const { return m_port; }

    // Numeric text becomes the address (and clears the host name); any
    // other text becomes the host name, address 0. Answers false, changing
    // nothing, for text that is neither a dotted address nor a host name.
    bool SetIP(const std::string& hostname);
    void SetIP(uint32_t ip);
    // False, and no change, outside 0..65535.
    bool SetPortNumber(int port);

    // "a.b.c.d:port" or "hostname:port". Answers false, changing nothing,
    // on anything else (no port, a bad port, a bad address or name).
    bool FromString(const std::string& text);
    // "a.b.c.d:port", or "hostname:port" while unresolved.
    std::string ToString() const;
    // "a.b.c.d", or the host name while unresolved.
    std::string IPAsString() const;

    // Address 0 and no host name: bind to every interface.
    bool IsAny() const;
    bool IsLoopbackIP() const;
    bool IsPrivateIP() const;
    bool IsUnresolved() const { return m_ip == 0 && !m_hostname.empty(); }
    bool IsNil() const { return m_ip == 0 && m_hostname.empty() && m_port == 0; }

    // Looks the host name up (a blocking call), taking the first IPv4
    // address. Without a host name, or with an address already known and
    // `force` clear, there is nothing to do and the answer is true. On
    // failure `error` (when given) gets the system's code.
    bool ResolveIP(bool force = false, int* error = nullptr);

    // Address 0 becomes INADDR_ANY; the host name is not carried.
    void ToSockAddr(sockaddr_in* saddr) const;
    // False, and no change, for another family than AF_INET.
    bool FromSockAddr(const sockaddr_in& saddr);

    // Equal ports and addresses; with address 0 also equal host names
    // (compared ignoring case).
    bool operator==(const SocketAddress& other) const;
    bool operator!=(const SocketAddress& other) const { return !(*this == other); }
    bool operator<(const SocketAddress& other) const;
    bool EqualIPs(const SocketAddress& other) const;

    // Strict dotted-quad text: four decimal parts 0..255 without leading
    // zeros (which some parsers read as octal).
    static bool StringToIP(const std::string& text, uint32_t* ip);
    static std::string IPToString(uint32_t ip);
    // Letters, digits, '-' and '.', labels of 1 to 63 characters, at most
    // 253 in all, not all numeric.
    static bool IsValidHostname(const std::string& text);

private:
    std::string m_hostname;
    uint32_t m_ip;
    uint16_t m_port;
};

}  // namespace p2p
