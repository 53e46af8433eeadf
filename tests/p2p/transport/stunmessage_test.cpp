// StunMessage on RFC 5769's vectors and on messages it builds itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "p2p/transport/portablehmacsha1.h"
#include "p2p/transport/stunmessage.h"
#include "tests/p2p/transport/stunvectors.h"

namespace p2p {
namespace {

const StunTransactionId kRfcId = {0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae};

StunMessage MustParse(const std::vector<uint8_t>& bytes) {
    StunMessage m;
    EXPECT_EQ(StunMessage::Parse(bytes.data(), bytes.size(), &m), StunParseResult::kOk);
    return m;
}

TEST(StunMessageTest, ParsesRfcSampleRequest) {
    const StunMessage m = MustParse(rfc5769::kRequest);
    EXPECT_EQ(m.Type(), kStunBindingRequest);
    EXPECT_EQ(m.Method(), 1);
    EXPECT_EQ(m.Class(), StunClass::kRequest);
    EXPECT_EQ(m.TransactionId(), kRfcId);

    std::string text;
    ASSERT_TRUE(m.GetString(kStunUsername, &text));
    EXPECT_EQ(text, "evtj:h6vY");  // padding is not part of the value
    ASSERT_TRUE(m.GetString(kStunSoftware, &text));
    EXPECT_EQ(text, "STUN test client");
    uint32_t priority = 0;
    ASSERT_TRUE(m.GetUInt32(kStunPriority, &priority));
    EXPECT_EQ(priority, 0x6e0001ffu);
    uint64_t tieBreaker = 0;
    ASSERT_TRUE(m.GetUInt64(kStunIceControlled, &tieBreaker));
    EXPECT_EQ(tieBreaker, 0x932ff9b151263b36ull);
    EXPECT_FALSE(m.Has(kStunIceControlling));
    EXPECT_FALSE(m.Has(kStunUseCandidate));
    EXPECT_TRUE(m.HasFingerprint());
    EXPECT_TRUE(m.UnknownRequired().empty());

    const PortableHmacSha1 hmac;
    EXPECT_TRUE(m.CheckIntegrity(hmac, rfc5769::kPassword));
    EXPECT_FALSE(m.CheckIntegrity(hmac, "VOkJxbRl1RmTxUk/WvJxBu"));
    EXPECT_FALSE(m.CheckIntegrity(hmac, ""));
}

TEST(StunMessageTest, ParsesRfcSampleResponses) {
    const PortableHmacSha1 hmac;
    const StunMessage v4 = MustParse(rfc5769::kIpv4Response);
    EXPECT_EQ(v4.Type(), kStunBindingSuccess);
    EXPECT_EQ(v4.Class(), StunClass::kSuccess);
    StunAddress mapped;
    ASSERT_TRUE(v4.GetAddress(kStunXorMappedAddress, &mapped));
    EXPECT_EQ(mapped, StunAddress::Ipv4(0xC0000201, 32853));  // 192.0.2.1
    EXPECT_FALSE(v4.GetAddress(kStunMappedAddress, &mapped));
    EXPECT_TRUE(v4.CheckIntegrity(hmac, rfc5769::kPassword));

    const StunMessage v6 = MustParse(rfc5769::kIpv6Response);
    ASSERT_TRUE(v6.GetAddress(kStunXorMappedAddress, &mapped));
    const uint8_t ip[16] = {0x20, 0x01, 0x0d, 0xb8, 0x12, 0x34, 0x56, 0x78,
                            0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    EXPECT_EQ(mapped, StunAddress::Ipv6(ip, 32853));
    EXPECT_TRUE(v6.CheckIntegrity(hmac, rfc5769::kPassword));
}

TEST(StunMessageTest, EncodesRfcResponseAsTheRfcDoes) {
    // Our padding is zeros where the RFC's is a space, so the bytes match
    // up to there, and the integrity we compute verifies as the RFC's does.
    StunMessage m(kStunBindingSuccess, kRfcId);
    ASSERT_TRUE(m.AddString(kStunSoftware, "test vector"));
    ASSERT_TRUE(m.AddAddress(kStunXorMappedAddress, StunAddress::Ipv4(0xC0000201, 32853)));
    const PortableHmacSha1 hmac;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(m.Encode(&bytes, hmac, rfc5769::kPassword, true));

    std::vector<uint8_t> expected = rfc5769::kIpv4Response;
    expected[35] = 0;  // SOFTWARE's padding byte
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 48),
              std::vector<uint8_t>(expected.begin(), expected.begin() + 48));
    const StunMessage back = MustParse(bytes);
    EXPECT_TRUE(back.CheckIntegrity(hmac, rfc5769::kPassword));
    EXPECT_TRUE(back.HasFingerprint());
}

TEST(StunMessageTest, ConnectivityCheckRoundTrip) {
    const StunTransactionId id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    StunMessage request(kStunBindingRequest, id);
    ASSERT_TRUE(request.AddString(kStunUsername, "remoteUfrag:localUfrag"));
    ASSERT_TRUE(request.AddUInt32(kStunPriority, 0x6e7f00ff));
    ASSERT_TRUE(request.AddUInt64(kStunIceControlling, 0x0123456789abcdefull));
    ASSERT_TRUE(request.AddFlag(kStunUseCandidate));
    const PortableHmacSha1 hmac;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(request.Encode(&bytes, hmac, "the-remote-password-24ch", true));
    EXPECT_EQ(bytes.size() % 4, 0u);

    const StunMessage m = MustParse(bytes);
    EXPECT_EQ(m.TransactionId(), id);
    EXPECT_TRUE(m.HasIntegrity());
    EXPECT_TRUE(m.CheckIntegrity(hmac, "the-remote-password-24ch"));
    EXPECT_FALSE(m.CheckIntegrity(hmac, "another-password-24char"));
    std::string username;
    ASSERT_TRUE(m.GetString(kStunUsername, &username));
    EXPECT_EQ(username, "remoteUfrag:localUfrag");
    uint64_t tieBreaker = 0;
    ASSERT_TRUE(m.GetUInt64(kStunIceControlling, &tieBreaker));
    EXPECT_EQ(tieBreaker, 0x0123456789abcdefull);
    EXPECT_TRUE(m.Has(kStunUseCandidate));
    EXPECT_TRUE(m.Find(kStunUseCandidate)->empty());
}

TEST(StunMessageTest, ErrorResponsesRoundTrip) {
    const StunTransactionId id = {};
    StunMessage error(kStunBindingError, id);
    ASSERT_TRUE(error.AddErrorCode(kStunErrorUnknownAttribute, "Unknown Attribute"));
    ASSERT_TRUE(error.AddUnknownAttributes({0x0031, 0x7001}));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(error.Encode(&bytes, false));

    const StunMessage m = MustParse(bytes);
    EXPECT_EQ(m.Class(), StunClass::kError);
    EXPECT_EQ(m.Method(), 1);
    EXPECT_FALSE(m.HasFingerprint());
    StunErrorCode code;
    ASSERT_TRUE(m.GetErrorCode(&code));
    EXPECT_EQ(code.code, 420);
    EXPECT_EQ(code.reason, "Unknown Attribute");
    std::vector<uint16_t> unknown;
    ASSERT_TRUE(m.GetUnknownAttributes(&unknown));
    EXPECT_EQ(unknown, (std::vector<uint16_t>{0x0031, 0x7001}));
}

TEST(StunMessageTest, Ipv6AddressesRoundTripPlainAndXored) {
    const StunTransactionId id = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xff, 0xee};
    const uint8_t ip[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55};
    StunMessage m(kStunBindingSuccess, id);
    ASSERT_TRUE(m.AddAddress(kStunMappedAddress, StunAddress::Ipv6(ip, 5)));
    ASSERT_TRUE(m.AddAddress(kStunXorMappedAddress, StunAddress::Ipv6(ip, 65535)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(m.Encode(&bytes, true));
    const StunMessage back = MustParse(bytes);
    StunAddress a;
    ASSERT_TRUE(back.GetAddress(kStunMappedAddress, &a));
    EXPECT_EQ(a, StunAddress::Ipv6(ip, 5));
    ASSERT_TRUE(back.GetAddress(kStunXorMappedAddress, &a));
    EXPECT_EQ(a, StunAddress::Ipv6(ip, 65535));
}

TEST(StunMessageTest, BuildingRefusesWhatTheWireCannotCarry) {
    StunMessage m(kStunBindingRequest, StunTransactionId{});
    EXPECT_TRUE(m.AddString(kStunUsername, std::string(StunMessage::kMaxUsernameSize, 'u')));
    EXPECT_FALSE(m.AddString(kStunUsername, "second"));  // one of each type
    EXPECT_FALSE(m.AddString(kStunSoftware, std::string(StunMessage::kMaxSoftwareSize + 1, 's')));
    EXPECT_FALSE(m.AddErrorCode(299, "too low"));
    EXPECT_FALSE(m.AddErrorCode(700, "too high"));
    EXPECT_FALSE(m.AddErrorCode(400, std::string(StunMessage::kMaxReasonSize + 1, 'r')));
    EXPECT_FALSE(m.AddFlag(kStunMessageIntegrity));  // only Encode writes these
    EXPECT_FALSE(m.AddUInt32(kStunFingerprint, 0));
    EXPECT_FALSE(m.AddAddress(kStunXorMappedAddress, StunAddress()));
    EXPECT_FALSE(m.AddUInt64(kStunPriority, 1));  // PRIORITY is 32 bits
    EXPECT_FALSE(m.AddUInt32(kStunUseCandidate, 1));  // a flag has no value

    StunMessage huge(kStunBindingRequest, StunTransactionId{});
    for (uint16_t type = 0x9000; type < 0x9000 + 100; ++type) ASSERT_TRUE(huge.AddString(type, std::string(700, 'x')));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(huge.Encode(&bytes, true));  // over the 16-bit length
}

TEST(StunMessageTest, LooksLikeStunIsTheDemultiplexingTest) {
    std::vector<uint8_t> bytes = rfc5769::kRequest;
    EXPECT_TRUE(StunMessage::LooksLikeStun(bytes.data(), bytes.size()));
    EXPECT_FALSE(StunMessage::LooksLikeStun(bytes.data(), 19));
    bytes[0] = 0x80;  // a stream segment's first byte
    EXPECT_FALSE(StunMessage::LooksLikeStun(bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace p2p
