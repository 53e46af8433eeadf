#include "p2p/transport/hmacsha1win.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

namespace p2p {

WinHmacSha1::WinHmacSha1() {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr,
                                                   BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
        m_algorithm = algorithm;
    }
}

WinHmacSha1::~WinHmacSha1() {
    if (m_algorithm != nullptr) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(m_algorithm), 0);
}

bool WinHmacSha1::Compute(const uint8_t* key, size_t keySize, const uint8_t* data, size_t dataSize,
                          uint8_t* digest) const {
    if (m_algorithm == nullptr || keySize > ULONG_MAX || dataSize > ULONG_MAX) return false;
    // A null hash object lets CNG allocate it (Windows 7 and later).
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(static_cast<BCRYPT_ALG_HANDLE>(m_algorithm), &hash, nullptr, 0,
                                         const_cast<PUCHAR>(key), static_cast<ULONG>(keySize), 0))) {
        return false;
    }
    const bool ok =
        BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(dataSize), 0)) &&
        BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, static_cast<ULONG>(kDigestSize), 0));
    BCryptDestroyHash(hash);
    return ok;
}

}  // namespace p2p
