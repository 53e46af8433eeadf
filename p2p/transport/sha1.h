// SHA-1 (FIPS 180-4 §6.1), written out so the STUN codec also builds
// where the system's crypto API is absent (the native fuzz build). SHA-1
// is here only because STUN's MESSAGE-INTEGRITY is HMAC-SHA1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace p2p {

class Sha1 {
public:
    static constexpr size_t kDigestSize = 20;
    static constexpr size_t kBlockSize = 64;

    Sha1() noexcept { Reset(); }

    void Reset() noexcept;
    void Update(const uint8_t* data, size_t size) noexcept;
    // Writes the digest and resets, ready for the next message.
    void Final(uint8_t digest[kDigestSize]) noexcept;

private:
    void Compress(const uint8_t block[kBlockSize]) noexcept;

    uint32_t m_state[5];
    uint64_t m_totalBytes;
    uint8_t m_block[kBlockSize];
    size_t m_blockUsed;
};

}  // namespace p2p
