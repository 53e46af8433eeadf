// IHmacSha1: HMAC-SHA1 (RFC 2104) as the STUN codec needs it for
// MESSAGE-INTEGRITY. An interface so the codec stays free of windows.h:
// Windows builds pass WinHmacSha1 (the system's crypto API), the native
// fuzz build PortableHmacSha1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace p2p {

class IHmacSha1 {
public:
    static constexpr size_t kDigestSize = 20;

    virtual ~IHmacSha1() = default;

    // Writes the HMAC of data under key into digest (kDigestSize bytes).
    // False when it could not be computed; digest is then undefined.
    virtual bool Compute(const uint8_t* key, size_t keySize, const uint8_t* data, size_t dataSize,
                         uint8_t* digest) const = 0;
};

}  // namespace p2p
