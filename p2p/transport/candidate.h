// Candidate: one address at which a side may be reached, as the session's
// candidates messages carry it (docs/protocol.md, "Candidates"): the
// `candidate` element in NS_TRANSPORT, its nine attributes, and the
// priorities of RFC 8445 §5.1.2 and §6.1.2.3 with our type preferences.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "p2p/transport/stunaddress.h"
#include "p2p/transport/transportnamespace.h"
#include "p2p/xml/qname.h"

namespace p2p {

class XmlElement;

extern const QName QN_TRANSPORT_CANDIDATE;  // "candidate" in NS_TRANSPORT

struct Candidate {
    enum class Protocol { kUdp, kTcp };
    enum class Type { kHost, kServerReflexive, kPeerReflexive };

    // Limits of the attributes.
    static constexpr size_t kMinUfrag = 4, kMaxUfrag = 32;
    static constexpr size_t kMinPassword = 22, kMaxPassword = 64;
    static constexpr size_t kMaxNetworkLabel = 32;
    static constexpr uint32_t kMaxPriority = 0x7FFFFFFF;
    // Type preferences (RFC 8445 §5.1.2.2); TCP below any UDP path.
    static constexpr uint32_t kHostPreference = 126;
    static constexpr uint32_t kPeerReflexivePreference = 110;
    static constexpr uint32_t kServerReflexivePreference = 100;
    static constexpr uint32_t kTcpHostPreference = 80;

    Protocol protocol = Protocol::kUdp;
    StunAddress address;  // family, address and port
    Type type = Type::kHost;
    uint32_t priority = 0;
    std::string ufrag;
    std::string password;
    uint32_t generation = 0;
    std::string network;  // "net0", "net1", ...: never the adapter's name

    // The element, attributes in the order of docs/protocol.md.
    std::unique_ptr<XmlElement> ToXml() const;
    // Reads a `candidate` element in NS_TRANSPORT. False, leaving
    // *candidate alone, when the name or any of the nine attributes is
    // missing or outside its limits; unknown attributes and children are
    // ignored.
    static bool FromXml(const XmlElement& element, Candidate* candidate);

    // 2^24 × type preference + 2^8 × (65535 − network index) + 255.
    // Network indexes past 65535 get local preference 0.
    static uint32_t ComputePriority(Type type, Protocol protocol, unsigned networkIndex);
    // RFC 8445 §6.1.2.3: 2^32 × min(G, D) + 2 × max(G, D) + (G > D ? 1 : 0).
    static uint64_t PairPriority(uint32_t controlling, uint32_t controlled);

    // The ice-chars (ALPHA, DIGIT, '+', '/'), RFC 8839 §5.4.
    static bool IsIceChars(const std::string& text, size_t minSize, size_t maxSize);
    // 1-32 characters of A-Z a-z 0-9 . _ -
    static bool IsNetworkLabel(const std::string& text);

    static const char* ProtocolName(Protocol protocol);
    static const char* TypeName(Type type);

    // Same transport address and protocol: the same place to send to.
    bool SameAddress(const Candidate& other) const {
        return protocol == other.protocol && address == other.address;
    }
};

}  // namespace p2p
