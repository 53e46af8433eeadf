#include "p2p/transport/stunmessage.h"

#include <algorithm>
#include <utility>

#include "p2p/transport/crc32.h"

namespace p2p {

namespace {

constexpr uint32_t kFingerprintXor = 0x5354554E;  // RFC 5389 §15.5
constexpr size_t kAttributeHeaderSize = 4;
constexpr size_t kIntegrityAttributeSize = kAttributeHeaderSize + IHmacSha1::kDigestSize;
constexpr size_t kFingerprintAttributeSize = kAttributeHeaderSize + 4;
constexpr size_t kMaxBodySize = 0xFFFC;  // the largest 16-bit length that is a multiple of 4

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Read32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, static_cast<uint16_t>(v >> 16));
    Put16(p + 2, static_cast<uint16_t>(v));
}
void Append16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v));
}
void Append32(std::vector<uint8_t>* out, uint32_t v) {
    Append16(out, static_cast<uint16_t>(v >> 16));
    Append16(out, static_cast<uint16_t>(v));
}
size_t Padded(size_t n) { return (n + 3) & ~size_t(3); }

enum class ValueCheck { kValid, kInvalid, kUnknown };

// What the codec requires of each attribute it knows (RFC 5389 §15, RFC
// 8445 §7.1.1-§7.1.3). MESSAGE-INTEGRITY and FINGERPRINT are checked
// where they are met, since their place matters too.
ValueCheck CheckValue(uint16_t type, const uint8_t* value, size_t size) {
    auto valid = [](bool ok) { return ok ? ValueCheck::kValid : ValueCheck::kInvalid; };
    switch (type) {
    case kStunMappedAddress:
    case kStunXorMappedAddress:
        if (size < 4) return ValueCheck::kInvalid;
        if (value[1] == StunAddress::kIpv4) return valid(size == 8);
        if (value[1] == StunAddress::kIpv6) return valid(size == 20);
        return ValueCheck::kInvalid;
    case kStunUsername:
        return valid(size <= StunMessage::kMaxUsernameSize);
    case kStunErrorCode: {
        if (size < 4 || size - 4 > StunMessage::kMaxReasonSize) return ValueCheck::kInvalid;
        const int errorClass = value[2] & 0x07;
        return valid(errorClass >= 3 && errorClass <= 6 && value[3] < 100);
    }
    case kStunUnknownAttributes:
        return valid(size % 2 == 0);
    case kStunPriority:
        return valid(size == 4);
    case kStunUseCandidate:
        return valid(size == 0);
    case kStunSoftware:
        return valid(size <= StunMessage::kMaxSoftwareSize);
    case kStunIceControlled:
    case kStunIceControlling:
        return valid(size == 8);
    default:
        return ValueCheck::kUnknown;
    }
}

bool IsComprehensionRequired(uint16_t type) { return type < 0x8000; }

}  // namespace

bool StunMessage::LooksLikeStun(const uint8_t* data, size_t size) noexcept {
    return data != nullptr && size >= kStunHeaderSize && (data[0] & 0xC0) == 0 &&
           Read32(data + 4) == kStunMagicCookie;
}

StunParseResult StunMessage::Parse(const uint8_t* data, size_t size, StunMessage* message) {
    *message = StunMessage();
    if (!LooksLikeStun(data, size)) return StunParseResult::kNotStun;
    // RFC 5389 §6: the length counts the attributes, always whole words.
    const size_t bodySize = Read16(data + 2);
    if (bodySize % 4 != 0 || kStunHeaderSize + bodySize != size) return StunParseResult::kMalformed;

    StunMessage m(Read16(data), StunTransactionId{});
    std::copy(data + 8, data + kStunHeaderSize, m.m_transactionId.begin());

    bool afterIntegrity = false;
    size_t pos = kStunHeaderSize;
    while (pos < size) {
        if (size - pos < kAttributeHeaderSize) return StunParseResult::kMalformed;
        const uint16_t type = Read16(data + pos);
        const size_t valueSize = Read16(data + pos + 2);
        if (Padded(valueSize) > size - pos - kAttributeHeaderSize) return StunParseResult::kMalformed;
        const uint8_t* value = data + pos + kAttributeHeaderSize;
        // §15.5: FINGERPRINT is the last attribute.
        if (m.m_hasFingerprint) return StunParseResult::kMalformed;

        if (type == kStunFingerprint) {
            if (valueSize != 4) return StunParseResult::kMalformed;
            if ((Crc32(data, pos) ^ kFingerprintXor) != Read32(value)) return StunParseResult::kBadFingerprint;
            m.m_hasFingerprint = true;
        } else if (afterIntegrity) {
            // §15.4: everything between MESSAGE-INTEGRITY and FINGERPRINT
            // is outside the integrity check and so ignored.
        } else if (type == kStunMessageIntegrity) {
            if (valueSize != IHmacSha1::kDigestSize) return StunParseResult::kMalformed;
            m.m_hasIntegrity = true;
            m.m_integrityInput.assign(data, data + pos);
            std::copy(value, value + valueSize, m.m_integrity.begin());
            afterIntegrity = true;
        } else {
            switch (CheckValue(type, value, valueSize)) {
            case ValueCheck::kInvalid:
                return StunParseResult::kMalformed;
            case ValueCheck::kUnknown:
                if (IsComprehensionRequired(type) && m.m_unknownRequired.size() < kMaxUnknownListed &&
                    std::find(m.m_unknownRequired.begin(), m.m_unknownRequired.end(), type) ==
                        m.m_unknownRequired.end()) {
                    m.m_unknownRequired.push_back(type);
                }
                break;
            case ValueCheck::kValid:
                if (!m.Has(type)) m.m_attributes.push_back(Attribute{type, {value, value + valueSize}});
                break;
            }
        }
        pos += kAttributeHeaderSize + Padded(valueSize);
    }
    *message = std::move(m);
    return StunParseResult::kOk;
}

uint16_t StunMessage::Method() const noexcept {
    // RFC 5389 §6: method bits M0-M11 around the class bits C0 (bit 4) and C1 (bit 8).
    return static_cast<uint16_t>((m_type & 0x000F) | ((m_type & 0x00E0) >> 1) | ((m_type & 0x3E00) >> 2));
}

StunClass StunMessage::Class() const noexcept {
    return static_cast<StunClass>(((m_type >> 4) & 0x1) | ((m_type >> 7) & 0x2));
}

const std::vector<uint8_t>* StunMessage::Find(uint16_t type) const noexcept {
    for (const Attribute& a : m_attributes) {
        if (a.type == type) return &a.value;
    }
    return nullptr;
}

bool StunMessage::GetAddress(uint16_t type, StunAddress* address) const {
    const std::vector<uint8_t>* v = Find(type);
    if (v == nullptr || v->size() < 4) return false;
    StunAddress a;
    a.family = static_cast<StunAddress::Family>((*v)[1]);
    if (v->size() != 4 + a.AddressSize() || a.AddressSize() == 0) return false;
    a.port = Read16(v->data() + 2);
    std::copy(v->begin() + 4, v->end(), a.bytes.begin());
    if (type == kStunXorMappedAddress) {
        // §15.2: the port is masked with the cookie's high half, the
        // address with the cookie and then the transaction id.
        a.port ^= static_cast<uint16_t>(kStunMagicCookie >> 16);
        uint8_t mask[16];
        Put32(mask, kStunMagicCookie);
        std::copy(m_transactionId.begin(), m_transactionId.end(), mask + 4);
        for (size_t i = 0; i < a.AddressSize(); ++i) a.bytes[i] ^= mask[i];
    }
    *address = a;
    return true;
}

bool StunMessage::GetUInt32(uint16_t type, uint32_t* value) const {
    const std::vector<uint8_t>* v = Find(type);
    if (v == nullptr || v->size() != 4) return false;
    *value = Read32(v->data());
    return true;
}

bool StunMessage::GetUInt64(uint16_t type, uint64_t* value) const {
    const std::vector<uint8_t>* v = Find(type);
    if (v == nullptr || v->size() != 8) return false;
    *value = (uint64_t(Read32(v->data())) << 32) | Read32(v->data() + 4);
    return true;
}

bool StunMessage::GetString(uint16_t type, std::string* value) const {
    const std::vector<uint8_t>* v = Find(type);
    if (v == nullptr) return false;
    value->assign(v->begin(), v->end());
    return true;
}

bool StunMessage::GetErrorCode(StunErrorCode* error) const {
    const std::vector<uint8_t>* v = Find(kStunErrorCode);
    if (v == nullptr || v->size() < 4) return false;
    error->code = ((*v)[2] & 0x07) * 100 + (*v)[3];
    // Some servers count NUL padding into the reason; it is not text.
    size_t end = v->size();
    while (end > 4 && (*v)[end - 1] == 0) --end;
    error->reason.assign(v->begin() + 4, v->begin() + end);
    return true;
}

bool StunMessage::GetUnknownAttributes(std::vector<uint16_t>* types) const {
    const std::vector<uint8_t>* v = Find(kStunUnknownAttributes);
    if (v == nullptr) return false;
    types->clear();
    for (size_t i = 0; i + 1 < v->size(); i += 2) types->push_back(Read16(v->data() + i));
    return true;
}

bool StunMessage::CheckIntegrity(const IHmacSha1& hmac, const std::string& key) const {
    if (!m_hasIntegrity) return false;
    // §15.4: the HMAC covers the message up to MESSAGE-INTEGRITY, with the
    // header's length as if MESSAGE-INTEGRITY were the last attribute.
    std::vector<uint8_t> input = m_integrityInput;
    Put16(input.data() + 2, static_cast<uint16_t>(input.size() - kStunHeaderSize + kIntegrityAttributeSize));
    uint8_t digest[IHmacSha1::kDigestSize];
    if (!hmac.Compute(reinterpret_cast<const uint8_t*>(key.data()), key.size(), input.data(), input.size(),
                      digest)) {
        return false;
    }
    uint8_t difference = 0;
    for (size_t i = 0; i < sizeof digest; ++i) difference |= static_cast<uint8_t>(digest[i] ^ m_integrity[i]);
    return difference == 0;
}

bool StunMessage::AddChecked(uint16_t type, std::vector<uint8_t> value) {
    if (type == kStunMessageIntegrity || type == kStunFingerprint || Has(type)) return false;
    if (value.size() > kMaxBodySize) return false;
    if (CheckValue(type, value.data(), value.size()) == ValueCheck::kInvalid) return false;
    m_attributes.push_back(Attribute{type, std::move(value)});
    return true;
}

bool StunMessage::AddAddress(uint16_t type, const StunAddress& address) {
    const size_t size = address.AddressSize();
    if (size == 0) return false;
    std::vector<uint8_t> v{0, static_cast<uint8_t>(address.family)};
    uint16_t port = address.port;
    std::vector<uint8_t> bytes(address.bytes.begin(), address.bytes.begin() + size);
    if (type == kStunXorMappedAddress) {
        port ^= static_cast<uint16_t>(kStunMagicCookie >> 16);
        uint8_t mask[16];
        Put32(mask, kStunMagicCookie);
        std::copy(m_transactionId.begin(), m_transactionId.end(), mask + 4);
        for (size_t i = 0; i < size; ++i) bytes[i] ^= mask[i];
    }
    Append16(&v, port);
    v.insert(v.end(), bytes.begin(), bytes.end());
    return AddChecked(type, std::move(v));
}

bool StunMessage::AddUInt32(uint16_t type, uint32_t value) {
    std::vector<uint8_t> v;
    Append32(&v, value);
    return AddChecked(type, std::move(v));
}

bool StunMessage::AddUInt64(uint16_t type, uint64_t value) {
    std::vector<uint8_t> v;
    Append32(&v, static_cast<uint32_t>(value >> 32));
    Append32(&v, static_cast<uint32_t>(value));
    return AddChecked(type, std::move(v));
}

bool StunMessage::AddString(uint16_t type, const std::string& value) {
    return AddChecked(type, std::vector<uint8_t>(value.begin(), value.end()));
}

bool StunMessage::AddFlag(uint16_t type) { return AddChecked(type, {}); }

bool StunMessage::AddErrorCode(int code, const std::string& reason) {
    if (code < 300 || code > 699) return false;
    std::vector<uint8_t> v{0, 0, static_cast<uint8_t>(code / 100), static_cast<uint8_t>(code % 100)};
    v.insert(v.end(), reason.begin(), reason.end());
    return AddChecked(kStunErrorCode, std::move(v));
}

bool StunMessage::AddUnknownAttributes(const std::vector<uint16_t>& types) {
    std::vector<uint8_t> v;
    for (uint16_t t : types) Append16(&v, t);
    return AddChecked(kStunUnknownAttributes, std::move(v));
}

bool StunMessage::EncodeAttributes(std::vector<uint8_t>* out, size_t extra) const {
    size_t body = 0;
    for (const Attribute& a : m_attributes) body += kAttributeHeaderSize + Padded(a.value.size());
    if (body + extra > kMaxBodySize) return false;
    out->clear();
    out->reserve(kStunHeaderSize + body + extra);
    Append16(out, m_type);
    Append16(out, static_cast<uint16_t>(body));
    Append32(out, kStunMagicCookie);
    out->insert(out->end(), m_transactionId.begin(), m_transactionId.end());
    for (const Attribute& a : m_attributes) {
        Append16(out, a.type);
        Append16(out, static_cast<uint16_t>(a.value.size()));
        out->insert(out->end(), a.value.begin(), a.value.end());
        out->resize(out->size() + Padded(a.value.size()) - a.value.size(), 0);
    }
    return true;
}

namespace {

// Appends an attribute whose value the header's length must already
// count (MESSAGE-INTEGRITY, FINGERPRINT), growing the length first.
void GrowLength(std::vector<uint8_t>* out, size_t attributeSize) {
    Put16(out->data() + 2, static_cast<uint16_t>(Read16(out->data() + 2) + attributeSize));
}

void AppendFingerprint(std::vector<uint8_t>* out) {
    GrowLength(out, kFingerprintAttributeSize);
    const uint32_t crc = Crc32(out->data(), out->size()) ^ kFingerprintXor;
    Append16(out, kStunFingerprint);
    Append16(out, 4);
    Append32(out, crc);
}

}  // namespace

bool StunMessage::Encode(std::vector<uint8_t>* out, bool fingerprint) const {
    if (!EncodeAttributes(out, fingerprint ? kFingerprintAttributeSize : 0)) return false;
    if (fingerprint) AppendFingerprint(out);
    return true;
}

bool StunMessage::Encode(std::vector<uint8_t>* out, const IHmacSha1& hmac, const std::string& key,
                         bool fingerprint) const {
    const size_t extra = kIntegrityAttributeSize + (fingerprint ? kFingerprintAttributeSize : 0);
    if (!EncodeAttributes(out, extra)) return false;
    GrowLength(out, kIntegrityAttributeSize);
    uint8_t digest[IHmacSha1::kDigestSize];
    if (!hmac.Compute(reinterpret_cast<const uint8_t*>(key.data()), key.size(), out->data(), out->size(),
                      digest)) {
        out->clear();
        return false;
    }
    Append16(out, kStunMessageIntegrity);
    Append16(out, IHmacSha1::kDigestSize);
    out->insert(out->end(), digest, digest + sizeof digest);
    if (fingerprint) AppendFingerprint(out);
    return true;
}

}  // namespace p2p
