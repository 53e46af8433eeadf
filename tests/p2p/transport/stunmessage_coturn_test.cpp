// StunMessage on answers a real STUN server gave. Captured from coturn
// 4.6.1 (Debian 12), started as
//   turnserver --stun-only --no-tls --no-dtls --no-cli -L 127.0.0.1 -p 19302
// by coturncapture.py beside this file, which sends each request from
// 127.0.0.1:40000 and prints the answer's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "p2p/transport/stunmessage.h"

namespace p2p {
namespace {

// Answer to a bare binding request, transaction id "dromlet-cap1".
const std::vector<uint8_t> kPlainAnswer = {
    0x01, 0x01, 0x00, 0x24,  // Binding success, length 36
    0x21, 0x12, 0xa4, 0x42,  // magic cookie
    0x64, 0x72, 0x6f, 0x6d,  // "dromlet-cap1"
    0x6c, 0x65, 0x74, 0x2d,
    0x63, 0x61, 0x70, 0x31,
    0x00, 0x20, 0x00, 0x08,  // XOR-MAPPED-ADDRESS
    0x00, 0x01, 0xbd, 0x52,  //   IPv4, port 40000 xor 0x2112
    0x5e, 0x12, 0xa4, 0x43,  //   127.0.0.1 xor cookie
    0x80, 0x22, 0x00, 0x14,  // SOFTWARE, 20 bytes
    0x43, 0x6f, 0x74, 0x75,  //   "Coturn-4.6.1 'Gorst'"
    0x72, 0x6e, 0x2d, 0x34,
    0x2e, 0x36, 0x2e, 0x31,
    0x20, 0x27, 0x47, 0x6f,
    0x72, 0x73, 0x74, 0x27,
};

// Answer to a request that carried FINGERPRINT, id "dromlet-cap2": the
// server adds its own.
const std::vector<uint8_t> kFingerprintAnswer = {
    0x01, 0x01, 0x00, 0x2c,  // Binding success, length 44
    0x21, 0x12, 0xa4, 0x42,
    0x64, 0x72, 0x6f, 0x6d,  // "dromlet-cap2"
    0x6c, 0x65, 0x74, 0x2d,
    0x63, 0x61, 0x70, 0x32,
    0x00, 0x20, 0x00, 0x08,  // XOR-MAPPED-ADDRESS
    0x00, 0x01, 0xbd, 0x52,
    0x5e, 0x12, 0xa4, 0x43,
    0x80, 0x22, 0x00, 0x14,  // SOFTWARE
    0x43, 0x6f, 0x74, 0x75,
    0x72, 0x6e, 0x2d, 0x34,
    0x2e, 0x36, 0x2e, 0x31,
    0x20, 0x27, 0x47, 0x6f,
    0x72, 0x73, 0x74, 0x27,
    0x80, 0x28, 0x00, 0x04,  // FINGERPRINT
    0xbb, 0x73, 0x43, 0x8f,
};

// Answer to a request with the unknown comprehension-required attribute
// 0x0031, id "dromlet-cap3". coturn counts NUL padding into the reason.
const std::vector<uint8_t> kUnknownAttributeAnswer = {
    0x01, 0x11, 0x00, 0x3c,  // Binding error, length 60
    0x21, 0x12, 0xa4, 0x42,
    0x64, 0x72, 0x6f, 0x6d,  // "dromlet-cap3"
    0x6c, 0x65, 0x74, 0x2d,
    0x63, 0x61, 0x70, 0x33,
    0x00, 0x09, 0x00, 0x18,  // ERROR-CODE, 24 bytes
    0x00, 0x00, 0x04, 0x14,  //   class 4, number 20
    0x55, 0x6e, 0x6b, 0x6e,  //   "Unknown Attribute" and three NULs
    0x6f, 0x77, 0x6e, 0x20,
    0x41, 0x74, 0x74, 0x72,
    0x69, 0x62, 0x75, 0x74,
    0x65, 0x00, 0x00, 0x00,
    0x00, 0x0a, 0x00, 0x02,  // UNKNOWN-ATTRIBUTES, 2 bytes
    0x00, 0x31, 0x00, 0x00,  //   0x0031 and padding
    0x80, 0x22, 0x00, 0x14,  // SOFTWARE
    0x43, 0x6f, 0x74, 0x75,
    0x72, 0x6e, 0x2d, 0x34,
    0x2e, 0x36, 0x2e, 0x31,
    0x20, 0x27, 0x47, 0x6f,
    0x72, 0x73, 0x74, 0x27,
};

StunTransactionId Id(const char* text) {
    StunTransactionId id;
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(text[i]);
    return id;
}

TEST(StunMessageCoturnTest, SuccessAnswersGiveTheMappedAddress) {
    for (const std::vector<uint8_t>* answer : {&kPlainAnswer, &kFingerprintAnswer}) {
        StunMessage m;
        ASSERT_EQ(StunMessage::Parse(answer->data(), answer->size(), &m), StunParseResult::kOk);
        EXPECT_EQ(m.Type(), kStunBindingSuccess);
        StunAddress mapped;
        ASSERT_TRUE(m.GetAddress(kStunXorMappedAddress, &mapped));
        EXPECT_EQ(mapped, StunAddress::Ipv4(0x7F000001, 40000));
        std::string software;
        ASSERT_TRUE(m.GetString(kStunSoftware, &software));
        EXPECT_EQ(software, "Coturn-4.6.1 'Gorst'");
        EXPECT_FALSE(m.HasIntegrity());
        EXPECT_EQ(m.HasFingerprint(), answer == &kFingerprintAnswer);
    }
    StunMessage m;
    ASSERT_EQ(StunMessage::Parse(kPlainAnswer.data(), kPlainAnswer.size(), &m), StunParseResult::kOk);
    EXPECT_EQ(m.TransactionId(), Id("dromlet-cap1"));
}

TEST(StunMessageCoturnTest, UnknownAttributeAnswer) {
    StunMessage m;
    ASSERT_EQ(StunMessage::Parse(kUnknownAttributeAnswer.data(), kUnknownAttributeAnswer.size(), &m),
              StunParseResult::kOk);
    EXPECT_EQ(m.Type(), kStunBindingError);
    EXPECT_EQ(m.TransactionId(), Id("dromlet-cap3"));
    StunErrorCode error;
    ASSERT_TRUE(m.GetErrorCode(&error));
    EXPECT_EQ(error.code, 420);
    EXPECT_EQ(error.reason, "Unknown Attribute");
    std::vector<uint16_t> unknown;
    ASSERT_TRUE(m.GetUnknownAttributes(&unknown));
    EXPECT_EQ(unknown, std::vector<uint16_t>{0x0031});
}

TEST(StunMessageCoturnTest, OurEncodingOfTheSameAnswerIsByteForByte) {
    StunMessage m(kStunBindingSuccess, Id("dromlet-cap2"));
    ASSERT_TRUE(m.AddAddress(kStunXorMappedAddress, StunAddress::Ipv4(0x7F000001, 40000)));
    ASSERT_TRUE(m.AddString(kStunSoftware, "Coturn-4.6.1 'Gorst'"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(m.Encode(&bytes, true));
    EXPECT_EQ(bytes, kFingerprintAnswer);
}

}  // namespace
}  // namespace p2p
