#include "p2p/transport/stunrandom.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

namespace p2p {

bool StunRandomBytes(uint8_t* buffer, size_t size) {
    if (buffer == nullptr || size > ULONG_MAX) return false;
    if (size == 0) return true;
    return BCRYPT_SUCCESS(
        BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool NewStunTransactionId(StunTransactionId* id) {
    return id != nullptr && StunRandomBytes(id->data(), id->size());
}

}  // namespace p2p
