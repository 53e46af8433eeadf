// WinHmacSha1: HMAC-SHA1 from the system's crypto API (CNG). The
// algorithm provider is opened once, a hash object per message.
#pragma once

#include "p2p/transport/hmacsha1.h"

namespace p2p {

class WinHmacSha1 : public IHmacSha1 {
public:
    WinHmacSha1();
    ~WinHmacSha1() override;
    WinHmacSha1(const WinHmacSha1&) = delete;
    WinHmacSha1& operator=(const WinHmacSha1&) = delete;

    // False when the system offers no HMAC-SHA1; Compute then fails too.
    bool IsAvailable() const noexcept { return m_algorithm != nullptr; }

    bool Compute(const uint8_t* key, size_t keySize, const uint8_t* data, size_t dataSize,
                 uint8_t* digest) const override;

private:
    void* m_algorithm = nullptr;  // BCRYPT_ALG_HANDLE, owned
};

}  // namespace p2p
