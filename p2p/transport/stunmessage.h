// StunMessage: one STUN message (RFC 5389/8489), parsed from untrusted
// bytes or built to be sent.
//
// Parsing checks everything before it is used: the header (first two
// bits zero, magic cookie, a length that is a multiple of 4 and matches
// the datagram exactly), every attribute's length against the bytes that
// remain, and the value of every attribute the codec knows (lengths,
// address families, error classes). A message that fails any check is
// refused whole. Of the attributes:
//  - only the first of each type counts (RFC 5389 §15); later copies are
//    ignored;
//  - after MESSAGE-INTEGRITY only FINGERPRINT is read (§15.4), and
//    nothing may follow FINGERPRINT (§15.5);
//  - unknown comprehension-optional ones (0x8000-0xFFFF) are skipped;
//    unknown comprehension-required ones are listed by
//    UnknownRequired() so a server can answer 420 (§7.3.1);
//  - a FINGERPRINT that does not match refuses the message, so that
//    something that only looks like STUN is not taken for it (§8).
// MESSAGE-INTEGRITY is not checked by Parse, since the key depends on
// who the message claims to be from: call CheckIntegrity with the key.
//
// The codec has no Windows dependency; HMAC-SHA1 comes in through
// IHmacSha1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "p2p/transport/hmacsha1.h"
#include "p2p/transport/stunaddress.h"

namespace p2p {

using StunTransactionId = std::array<uint8_t, 12>;

constexpr uint32_t kStunMagicCookie = 0x2112A442;
constexpr size_t kStunHeaderSize = 20;

// Message types (RFC 5389 §6, §18.1): method Binding in its four classes.
enum StunMessageType : uint16_t {
    kStunBindingRequest = 0x0001,
    kStunBindingIndication = 0x0011,
    kStunBindingSuccess = 0x0101,
    kStunBindingError = 0x0111,
};

enum class StunClass : uint8_t { kRequest = 0, kIndication = 1, kSuccess = 2, kError = 3 };

// Attribute types (RFC 5389 §18.2, RFC 8445 §16.1).
enum StunAttributeType : uint16_t {
    kStunMappedAddress = 0x0001,
    kStunUsername = 0x0006,
    kStunMessageIntegrity = 0x0008,
    kStunErrorCode = 0x0009,
    kStunUnknownAttributes = 0x000A,
    kStunXorMappedAddress = 0x0020,
    kStunPriority = 0x0024,
    kStunUseCandidate = 0x0025,
    kStunSoftware = 0x8022,
    kStunFingerprint = 0x8028,
    kStunIceControlled = 0x8029,
    kStunIceControlling = 0x802A,
};

// Error codes this product sends or acts on (RFC 5389 §15.6, RFC 8445 §7.3.1.1).
enum StunErrorCodeValue : int {
    kStunErrorBadRequest = 400,
    kStunErrorUnauthorized = 401,
    kStunErrorUnknownAttribute = 420,
    kStunErrorRoleConflict = 487,
    kStunErrorServerError = 500,
};

enum class StunParseResult {
    kOk,
    kNotStun,         // too short, wrong first bits or no magic cookie: some other protocol
    kMalformed,       // looks like STUN but a length or an attribute is wrong
    kBadFingerprint,  // FINGERPRINT present and wrong
};

struct StunErrorCode {
    int code = 0;  // 300-699
    std::string reason;
};

class StunMessage {
public:
    // Limits from RFC 5389 §15.3, §15.6, §15.10.
    static constexpr size_t kMaxUsernameSize = 512;
    static constexpr size_t kMaxReasonSize = 763;
    static constexpr size_t kMaxSoftwareSize = 763;
    // At most this many distinct unknown comprehension-required types are
    // listed; a 420 never needs more.
    static constexpr size_t kMaxUnknownListed = 16;

    StunMessage() = default;
    StunMessage(uint16_t type, const StunTransactionId& id) : m_type(type), m_transactionId(id) {}

    // Cheap test for demultiplexing (RFC 7983 §7, RFC 5389 §6): at least a
    // header, first two bits zero and the magic cookie in place.
    static bool LooksLikeStun(const uint8_t* data, size_t size) noexcept;

    // Parses one whole message: size must be the datagram's (or TCP
    // frame's) size. On anything but kOk, *message is left empty.
    static StunParseResult Parse(const uint8_t* data, size_t size, StunMessage* message);

    uint16_t Type() const noexcept { return m_type; }
    uint16_t Method() const noexcept;
    StunClass Class() const noexcept;
    const StunTransactionId& TransactionId() const noexcept { return m_transactionId; }

    // *** Reading attributes (the first of each type; false when absent) ***
    bool Has(uint16_t type) const noexcept { return Find(type) != nullptr; }
    // The value as received, without padding.
    const std::vector<uint8_t>* Find(uint16_t type) const noexcept;
    // MAPPED-ADDRESS as is; XOR-MAPPED-ADDRESS unmasked (RFC 5389 §15.2).
    bool GetAddress(uint16_t type, StunAddress* address) const;
    bool GetUInt32(uint16_t type, uint32_t* value) const;
    bool GetUInt64(uint16_t type, uint64_t* value) const;
    // USERNAME, SOFTWARE: the bytes as a string (no decoding).
    bool GetString(uint16_t type, std::string* value) const;
    bool GetErrorCode(StunErrorCode* error) const;
    // The types listed in UNKNOWN-ATTRIBUTES.
    bool GetUnknownAttributes(std::vector<uint16_t>* types) const;
    // Comprehension-required types the codec does not know, in order.
    const std::vector<uint16_t>& UnknownRequired() const noexcept { return m_unknownRequired; }

    bool HasIntegrity() const noexcept { return m_hasIntegrity; }
    bool HasFingerprint() const noexcept { return m_hasFingerprint; }
    // True when the message carried MESSAGE-INTEGRITY and it matches key
    // (for ICE's short-term credentials, the password's bytes; RFC 5389
    // §15.4). Compared in constant time.
    bool CheckIntegrity(const IHmacSha1& hmac, const std::string& key) const;

    // *** Building (false, and nothing added, when the value is not allowed) ***
    // MESSAGE-INTEGRITY and FINGERPRINT are added by Encode, never here;
    // a type already present is refused.
    bool AddAddress(uint16_t type, const StunAddress& address);
    bool AddUInt32(uint16_t type, uint32_t value);
    bool AddUInt64(uint16_t type, uint64_t value);
    bool AddString(uint16_t type, const std::string& value);
    bool AddFlag(uint16_t type);  // an empty value, as USE-CANDIDATE
    bool AddErrorCode(int code, const std::string& reason);
    bool AddUnknownAttributes(const std::vector<uint16_t>& types);

    // The message on the wire, with FINGERPRINT last when asked. False if
    // it would exceed STUN's 16-bit length.
    bool Encode(std::vector<uint8_t>* out, bool fingerprint) const;
    // The same with MESSAGE-INTEGRITY keyed by key before FINGERPRINT.
    // False also when the HMAC fails.
    bool Encode(std::vector<uint8_t>* out, const IHmacSha1& hmac, const std::string& key, bool fingerprint) const;

private:
    struct Attribute {
        uint16_t type;
        std::vector<uint8_t> value;
    };

    bool AddChecked(uint16_t type, std::vector<uint8_t> value);
    bool EncodeAttributes(std::vector<uint8_t>* out, size_t extra) const;

    uint16_t m_type = 0;
    StunTransactionId m_transactionId{};
    std::vector<Attribute> m_attributes;  // known types only, first of each
    std::vector<uint16_t> m_unknownRequired;
    bool m_hasIntegrity = false;
    bool m_hasFingerprint = false;
    // For CheckIntegrity: the bytes before MESSAGE-INTEGRITY, and its value.
    std::vector<uint8_t> m_integrityInput;
    std::array<uint8_t, IHmacSha1::kDigestSize> m_integrity{};
};

}  // namespace p2p
