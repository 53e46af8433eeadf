// StunMessage on what a hostile peer or a broken network sends: lying
// lengths, overrunning attributes, forged integrity and fingerprints,
// attributes out of place, floods of attributes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "p2p/transport/crc32.h"
#include "p2p/transport/portablehmacsha1.h"
#include "p2p/transport/stunmessage.h"
#include "tests/p2p/transport/stunvectors.h"

namespace p2p {
namespace {

using Bytes = std::vector<uint8_t>;
using RawAttribute = std::pair<uint16_t, Bytes>;

// A message assembled by hand, each value zero-padded, the header's
// length counting what follows it.
Bytes Raw(const std::vector<RawAttribute>& attributes, uint16_t type = kStunBindingRequest) {
    Bytes b = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0, 0, 0x21, 0x12, 0xa4, 0x42};
    for (int i = 0; i < 12; ++i) b.push_back(static_cast<uint8_t>(0xa0 + i));
    for (const RawAttribute& a : attributes) {
        b.push_back(static_cast<uint8_t>(a.first >> 8));
        b.push_back(static_cast<uint8_t>(a.first));
        b.push_back(static_cast<uint8_t>(a.second.size() >> 8));
        b.push_back(static_cast<uint8_t>(a.second.size()));
        b.insert(b.end(), a.second.begin(), a.second.end());
        while (b.size() % 4 != 0) b.push_back(0);
    }
    const size_t body = b.size() - kStunHeaderSize;
    b[2] = static_cast<uint8_t>(body >> 8);
    b[3] = static_cast<uint8_t>(body);
    return b;
}

// Appends a FINGERPRINT that is right for a header length counting it
// and then tail, and then tail.
Bytes WithFingerprint(Bytes b, const Bytes& tail = {}) {
    const size_t body = b.size() - kStunHeaderSize + 8 + tail.size();
    b[2] = static_cast<uint8_t>(body >> 8);
    b[3] = static_cast<uint8_t>(body);
    const uint32_t crc = Crc32(b.data(), b.size()) ^ 0x5354554E;
    for (uint8_t x : {0x80, 0x28, 0x00, 0x04}) b.push_back(x);
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(crc >> shift));
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

Bytes SetLength(Bytes b, uint16_t length) {
    b[2] = static_cast<uint8_t>(length >> 8);
    b[3] = static_cast<uint8_t>(length);
    return b;
}

Bytes Flip(Bytes b, size_t index) {
    b[index] ^= 0x01;
    return b;
}

const Bytes kIpv4Xor = {0, 1, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43};

struct HostileCase {
    const char* name;
    Bytes bytes;
    StunParseResult expected;
};

std::vector<HostileCase> HostileCases() {
    const Bytes good = WithFingerprint(Raw({{kStunUsername, {'a', ':', 'b'}}}));
    Bytes badMagic = good;
    badMagic[7] ^= 0xff;
    Bytes truncatedAttribute = Raw({});  // an attribute header whose value is missing
    for (uint8_t x : {0x00, 0x06, 0x00, 0x04}) truncatedAttribute.push_back(x);
    truncatedAttribute = SetLength(truncatedAttribute, 4);
    const Bytes withCheck = Raw({{kStunUsername, {'a'}}});

    return {
        {"empty", {}, StunParseResult::kNotStun},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 19), StunParseResult::kNotStun},
        {"first bits not 00", [&] { Bytes b = good; b[0] |= 0x40; return b; }(), StunParseResult::kNotStun},
        {"no magic cookie", badMagic, StunParseResult::kNotStun},
        {"length longer than the datagram", SetLength(good, static_cast<uint16_t>(good.size() - 20 + 4)),
         StunParseResult::kMalformed},
        {"length shorter than the datagram", SetLength(good, static_cast<uint16_t>(good.size() - 20 - 4)),
         StunParseResult::kMalformed},
        {"bytes beyond the length", [&] { Bytes b = Raw({}); b.resize(24, 0); return b; }(),
         StunParseResult::kMalformed},
        {"length not a multiple of 4", [&] { Bytes b = Raw({{kStunUsername, {'a', 'b', 'c', 'd'}}}); b.pop_back();
                                             return SetLength(b, 7); }(),
         StunParseResult::kMalformed},
        {"attribute value missing", truncatedAttribute, StunParseResult::kMalformed},
        {"attribute overruns the message", [&] { Bytes b = Raw({{kStunUsername, {'a', 'b', 'c', 'd'}}});
                                                 b[23] = 0xff; return b; }(),
         StunParseResult::kMalformed},
        {"padding missing after the last value", [&] { Bytes b = Raw({{kStunUsername, Bytes(8, 'a')}});
                                                       b[23] = 9; return b; }(),
         StunParseResult::kMalformed},
        {"attribute type 0 is just unknown", Raw({{kStunUseCandidate, {}}, {0x0000, {}}}), StunParseResult::kOk},
        {"fingerprint value changed", Flip(good, good.size() - 1), StunParseResult::kBadFingerprint},
        {"body changed under the fingerprint", Flip(good, 24), StunParseResult::kBadFingerprint},
        {"fingerprint of the wrong size", Raw({{kStunFingerprint, Bytes(8, 0)}}), StunParseResult::kMalformed},
        {"attribute after the fingerprint", WithFingerprint(Raw({}), {0x00, 0x25, 0x00, 0x00}),
         StunParseResult::kMalformed},
        {"two fingerprints", WithFingerprint(Raw({}), Bytes(good.end() - 8, good.end())), StunParseResult::kMalformed},
        {"integrity of the wrong size", Raw({{kStunMessageIntegrity, Bytes(16, 0)}}), StunParseResult::kMalformed},
        {"address family unknown", Raw({{kStunXorMappedAddress, {0, 3, 0, 1, 1, 2, 3, 4}}}), StunParseResult::kMalformed},
        {"IPv4 address too long", Raw({{kStunMappedAddress, {0, 1, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8}}}),
         StunParseResult::kMalformed},
        {"IPv6 address too short", Raw({{kStunXorMappedAddress, {0, 2, 0, 1, 1, 2, 3, 4}}}), StunParseResult::kMalformed},
        {"address shorter than its header", Raw({{kStunMappedAddress, {0, 1}}}), StunParseResult::kMalformed},
        {"priority of 8 bytes", Raw({{kStunPriority, Bytes(8, 1)}}), StunParseResult::kMalformed},
        {"tie-breaker of 4 bytes", Raw({{kStunIceControlling, Bytes(4, 1)}}), StunParseResult::kMalformed},
        {"use-candidate with a value", Raw({{kStunUseCandidate, Bytes(4, 1)}}), StunParseResult::kMalformed},
        {"username of 513 bytes", Raw({{kStunUsername, Bytes(513, 'u')}}), StunParseResult::kMalformed},
        {"software of 764 bytes", Raw({{kStunSoftware, Bytes(764, 's')}}), StunParseResult::kMalformed},
        {"error class 7", Raw({{kStunErrorCode, {0, 0, 7, 0}}}, kStunBindingError), StunParseResult::kMalformed},
        {"error class 2", Raw({{kStunErrorCode, {0, 0, 2, 0}}}, kStunBindingError), StunParseResult::kMalformed},
        {"error number 100", Raw({{kStunErrorCode, {0, 0, 4, 100}}}, kStunBindingError), StunParseResult::kMalformed},
        {"error code too short", Raw({{kStunErrorCode, {0, 4}}}, kStunBindingError), StunParseResult::kMalformed},
        {"unknown-attributes of odd size", Raw({{kStunUnknownAttributes, {0, 1, 2}}}), StunParseResult::kMalformed},
        {"malformed attribute after integrity is not read",
         Raw({{kStunMessageIntegrity, Bytes(20, 0)}, {kStunPriority, Bytes(8, 1)}}), StunParseResult::kOk},
        {"plain message", withCheck, StunParseResult::kOk},
    };
}

TEST(StunMessageHostileTest, Table) {
    for (const HostileCase& c : HostileCases()) {
        StunMessage m(kStunBindingSuccess, StunTransactionId{1});
        EXPECT_EQ(StunMessage::Parse(c.bytes.data(), c.bytes.size(), &m), c.expected) << c.name;
        if (c.expected != StunParseResult::kOk) {
            // A refused message leaves nothing behind to be used by mistake.
            EXPECT_EQ(m.Type(), 0) << c.name;
            EXPECT_FALSE(m.Has(kStunUsername)) << c.name;
        }
    }
}

TEST(StunMessageHostileTest, OnlyTheFirstOfEachAttributeCounts) {
    const Bytes ipv4Other = {0, 1, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x44};
    const Bytes b = Raw({{kStunXorMappedAddress, kIpv4Xor},
                         {kStunUsername, {'f', 'i', 'r', 's', 't'}},
                         {kStunXorMappedAddress, ipv4Other},
                         {kStunUsername, {'s', 'e', 'c', 'o', 'n', 'd'}}},
                        kStunBindingSuccess);
    StunMessage m;
    ASSERT_EQ(StunMessage::Parse(b.data(), b.size(), &m), StunParseResult::kOk);
    StunAddress a;
    ASSERT_TRUE(m.GetAddress(kStunXorMappedAddress, &a));
    EXPECT_EQ(a, StunAddress::Ipv4(0xC0000201, 32853));  // 192.0.2.1, not the later .6
    std::string username;
    ASSERT_TRUE(m.GetString(kStunUsername, &username));
    EXPECT_EQ(username, "first");
}

TEST(StunMessageHostileTest, AttributesAfterIntegrityAreIgnored) {
    // A man in the middle may append anything after MESSAGE-INTEGRITY
    // without breaking it; none of it may count.
    StunMessage built(kStunBindingRequest, StunTransactionId{7});
    ASSERT_TRUE(built.AddString(kStunUsername, "r:l"));
    const PortableHmacSha1 hmac;
    Bytes b;
    ASSERT_TRUE(built.Encode(&b, hmac, "password-password-pass", false));
    for (uint8_t x : {0x00, 0x25, 0x00, 0x00}) b.push_back(x);  // USE-CANDIDATE
    for (uint8_t x : {0x00, 0x24, 0x00, 0x04, 0x7f, 0xff, 0xff, 0xff}) b.push_back(x);  // PRIORITY
    for (uint8_t x : {0x00, 0x31, 0x00, 0x00}) b.push_back(x);  // unknown, comprehension-required
    b = WithFingerprint(SetLength(b, static_cast<uint16_t>(b.size() - 20)));

    StunMessage m;
    ASSERT_EQ(StunMessage::Parse(b.data(), b.size(), &m), StunParseResult::kOk);
    EXPECT_TRUE(m.CheckIntegrity(hmac, "password-password-pass"));
    EXPECT_TRUE(m.HasFingerprint());
    EXPECT_FALSE(m.Has(kStunUseCandidate));
    EXPECT_FALSE(m.Has(kStunPriority));
    EXPECT_TRUE(m.UnknownRequired().empty());
}

TEST(StunMessageHostileTest, ForgedOrMissingIntegrityFails) {
    const PortableHmacSha1 hmac;
    const std::string& key = rfc5769::kPassword;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The RFC's request without its FINGERPRINT, so a changed byte is
    // caught by the integrity check alone.
    Bytes request(rfc5769::kRequest.begin(), rfc5769::kRequest.end() - 8);
    request = SetLength(request, static_cast<uint16_t>(request.size() - 20));
    const std::vector<Case> cases = {
        {"integrity value changed", Flip(request, request.size() - 1)},
        {"username changed", Flip(request, 68)},
        {"priority changed", Flip(request, 44)},
        {"transaction id changed", Flip(request, 10)},
        {"message type changed", Flip(request, 1)},
        {"integrity of zeros", [&] { Bytes b = request; std::fill(b.end() - 20, b.end(), 0); return b; }()},
        {"no integrity at all", Raw({{kStunUsername, {'e', 'v', 't', 'j', ':', 'h', '6', 'v', 'Y'}}})},
    };
    StunMessage m;
    ASSERT_EQ(StunMessage::Parse(request.data(), request.size(), &m), StunParseResult::kOk);
    ASSERT_TRUE(m.CheckIntegrity(hmac, key));
    for (const Case& c : cases) {
        if (StunMessage::Parse(c.bytes.data(), c.bytes.size(), &m) != StunParseResult::kOk) continue;  // refused is fine too
        EXPECT_FALSE(m.CheckIntegrity(hmac, key)) << c.name;
    }
}

TEST(StunMessageHostileTest, FloodsOfAttributesCostLittleAndKeepLittle) {
    // The largest message a 16-bit length allows, all empty attributes.
    std::vector<RawAttribute> optional(16383, RawAttribute{0x8fff, {}});
    Bytes b = Raw(optional);
    StunMessage m;
    ASSERT_EQ(StunMessage::Parse(b.data(), b.size(), &m), StunParseResult::kOk);
    EXPECT_TRUE(m.UnknownRequired().empty());

    std::vector<RawAttribute> required;
    for (uint16_t t = 0; t < 16383; ++t) required.push_back({static_cast<uint16_t>(0x4000 + t % 1000), {}});
    b = Raw(required);
    ASSERT_EQ(StunMessage::Parse(b.data(), b.size(), &m), StunParseResult::kOk);
    ASSERT_EQ(m.UnknownRequired().size(), StunMessage::kMaxUnknownListed);
    EXPECT_EQ(m.UnknownRequired()[0], 0x4000);
    EXPECT_EQ(m.UnknownRequired()[15], 0x400f);
}

TEST(StunMessageHostileTest, UnknownAttributesSortedByComprehension) {
    const Bytes b = Raw({{0x8fff, {1, 2, 3}}, {0x0031, {4}}, {0x0031, {5}}, {0x7fff, {}}, {kStunPriority, {0, 0, 0, 9}}});
    StunMessage m;
    ASSERT_EQ(StunMessage::Parse(b.data(), b.size(), &m), StunParseResult::kOk);
    EXPECT_EQ(m.UnknownRequired(), (std::vector<uint16_t>{0x0031, 0x7fff}));
    EXPECT_FALSE(m.Has(0x8fff));
    uint32_t priority = 0;
    ASSERT_TRUE(m.GetUInt32(kStunPriority, &priority));  // read past the unknown ones
    EXPECT_EQ(priority, 9u);
}

}  // namespace
}  // namespace p2p
