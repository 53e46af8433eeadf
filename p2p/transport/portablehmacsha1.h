// PortableHmacSha1: HMAC (RFC 2104) over our own SHA-1, for builds
// without the system's crypto API.
#pragma once

#include "p2p/transport/hmacsha1.h"

namespace p2p {

class PortableHmacSha1 : public IHmacSha1 {
public:
    bool Compute(const uint8_t* key, size_t keySize, const uint8_t* data, size_t dataSize,
                 uint8_t* digest) const override;
};

}  // namespace p2p
