// SHA-1 against FIPS 180-4's examples, HMAC-SHA1 against RFC 2202, for
// both the system's and our own implementation, and CRC-32's check value.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "p2p/transport/crc32.h"
#include "p2p/transport/hmacsha1win.h"
#include "p2p/transport/portablehmacsha1.h"
#include "p2p/transport/sha1.h"

namespace p2p {
namespace {

std::string Hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::string Sha1Hex(const std::string& text, size_t repeat = 1) {
    Sha1 sha;
    for (size_t i = 0; i < repeat; ++i) sha.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    uint8_t digest[Sha1::kDigestSize];
    sha.Final(digest);
    return Hex(digest, sizeof digest);
}

TEST(Sha1Test, FipsExamples) {
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes: the length no longer fits the first block.
    EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // Fed in pieces that straddle blocks.
    EXPECT_EQ(Sha1Hex("a", 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

struct HmacCase {
    std::vector<uint8_t> key;
    std::string data;
    const char* digest;
};

std::vector<HmacCase> Rfc2202Cases() {
    return {
        {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        // A key longer than a block is hashed first.
        {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
}

class HmacSha1Test : public testing::TestWithParam<bool> {
protected:
    std::unique_ptr<IHmacSha1> Make() {
        if (GetParam()) return std::make_unique<WinHmacSha1>();
        return std::make_unique<PortableHmacSha1>();
    }
};

TEST_P(HmacSha1Test, Rfc2202Vectors) {
    const std::unique_ptr<IHmacSha1> hmac = Make();
    for (const HmacCase& c : Rfc2202Cases()) {
        uint8_t digest[IHmacSha1::kDigestSize];
        ASSERT_TRUE(hmac->Compute(c.key.data(), c.key.size(), reinterpret_cast<const uint8_t*>(c.data.data()),
                                  c.data.size(), digest));
        EXPECT_EQ(Hex(digest, sizeof digest), c.digest) << c.data;
    }
}

TEST_P(HmacSha1Test, EmptyKeyAndData) {
    uint8_t digest[IHmacSha1::kDigestSize];
    ASSERT_TRUE(Make()->Compute(nullptr, 0, nullptr, 0, digest));
    EXPECT_EQ(Hex(digest, sizeof digest), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

INSTANTIATE_TEST_SUITE_P(Both, HmacSha1Test, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("System") : std::string("Portable");
                         });

TEST(Crc32Test, CheckValueWholeAndInPieces) {
    const std::string text = "123456789";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(Crc32(bytes, text.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32(bytes + 4, 5, Crc32(bytes, 4)), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

}  // namespace
}  // namespace p2p
