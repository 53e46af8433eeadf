// StunMessage::Parse on anything. Whatever parses gives answers from
// every accessor without reading out of bounds, re-encodes, and parses
// back to the same attributes; a refused input leaves an empty message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "p2p/transport/portablehmacsha1.h"
#include "p2p/transport/stunmessage.h"

using namespace p2p;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

const uint16_t kKnownTypes[] = {kStunMappedAddress, kStunUsername, kStunErrorCode,   kStunUnknownAttributes,
                                kStunXorMappedAddress, kStunPriority, kStunUseCandidate, kStunSoftware,
                                kStunIceControlled, kStunIceControlling};

void ReadEverything(const StunMessage& m) {
    StunAddress a;
    m.GetAddress(kStunMappedAddress, &a);
    m.GetAddress(kStunXorMappedAddress, &a);
    uint32_t u32;
    m.GetUInt32(kStunPriority, &u32);
    uint64_t u64;
    m.GetUInt64(kStunIceControlling, &u64);
    m.GetUInt64(kStunIceControlled, &u64);
    std::string s;
    m.GetString(kStunUsername, &s);
    m.GetString(kStunSoftware, &s);
    StunErrorCode e;
    if (m.GetErrorCode(&e)) Check(e.code >= 300 && e.code <= 699);
    std::vector<uint16_t> unknown;
    m.GetUnknownAttributes(&unknown);
    Check(m.UnknownRequired().size() <= StunMessage::kMaxUnknownListed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StunMessage m;
    const StunParseResult result = StunMessage::Parse(data, size, &m);
    if (result == StunParseResult::kNotStun) Check(!StunMessage::LooksLikeStun(data, size));
    if (result != StunParseResult::kOk) {
        Check(m.Type() == 0 && !m.HasIntegrity() && !m.HasFingerprint());
        return 0;
    }
    Check(StunMessage::LooksLikeStun(data, size));
    ReadEverything(m);
    const PortableHmacSha1 hmac;
    if (!m.HasIntegrity()) Check(!m.CheckIntegrity(hmac, "key"));
    else m.CheckIntegrity(hmac, "key");

    // What was kept encodes and reads back unchanged, with integrity.
    std::vector<uint8_t> bytes;
    if (!m.Encode(&bytes, hmac, "key", true)) {
        // Only when the 32 bytes of integrity and fingerprint do not fit.
        Check(size + 32 > kStunHeaderSize + 0xFFFC);
        return 0;
    }
    StunMessage back;
    Check(StunMessage::Parse(bytes.data(), bytes.size(), &back) == StunParseResult::kOk);
    Check(back.Type() == m.Type() && back.TransactionId() == m.TransactionId());
    Check(back.CheckIntegrity(hmac, "key") && back.HasFingerprint());
    for (uint16_t type : kKnownTypes) {
        const std::vector<uint8_t>* before = m.Find(type);
        const std::vector<uint8_t>* after = back.Find(type);
        Check((before == nullptr) == (after == nullptr));
        if (before != nullptr) Check(*before == *after);
    }
    return 0;
}
