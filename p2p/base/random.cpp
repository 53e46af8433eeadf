#include "p2p/base/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <climits>

namespace p2p {

const char kRandomAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool InitRandom(const char* /*seed*/, size_t /*len*/) {
    unsigned char probe[16];
    return CreateRandomBytes(probe, sizeof(probe));
}

bool CreateRandomBytes(void* buffer, size_t len) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (len > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(len, ULONG_MAX));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        bytes += chunk;
        len -= chunk;
    }
    return true;
}

bool CreateRandomString(size_t len, const std::string& alphabet, std::string* out) {
    out->clear();
    const size_t size = alphabet.size();
    if (size == 0 || size > 256) return false;
    // Bytes at or above the largest multiple of the alphabet's size are
    // thrown away, so that every character is equally likely.
    const unsigned limit = 256 - 256 % static_cast<unsigned>(size);
    std::string result;
    result.reserve(len);
    unsigned char bytes[64];
    while (result.size() < len) {
        if (!CreateRandomBytes(bytes, sizeof(bytes))) return false;
        for (unsigned char byte : bytes) {
            if (byte >= limit) continue;
            result += alphabet[byte % size];
            if (result.size() == len) break;
        }
    }
    out->swap(result);
    return true;
}

std::string CreateRandomString(size_t len) {
    std::string result;
    CreateRandomString(len, kRandomAlphabet, &result);
    return result;
}

uint32_t CreateRandomId() {
    uint32_t id = 0;
    return CreateRandomBytes(&id, sizeof(id)) ? id : 0;
}

uint64_t CreateRandomId64() {
    uint64_t id = 0;
    return CreateRandomBytes(&id, sizeof(id)) ? id : 0;
}

uint32_t CreateRandomNonZeroId() {
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t id = 0;
        if (!CreateRandomBytes(&id, sizeof(id))) return 0;
        if (id != 0) return id;
    }
    return 0;
}

}  // namespace p2p
