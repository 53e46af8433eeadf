#include "p2p/transport/portablehmacsha1.h"

#include <cstring>

#include "p2p/transport/sha1.h"

namespace p2p {

bool PortableHmacSha1::Compute(const uint8_t* key, size_t keySize, const uint8_t* data, size_t dataSize,
                               uint8_t* digest) const {
    // RFC 2104 §2: a key longer than a block is hashed first; the key is
    // then zero-padded to a block and xored with ipad and opad.
    uint8_t block[Sha1::kBlockSize] = {};
    Sha1 sha;
    if (keySize > Sha1::kBlockSize) {
        sha.Update(key, keySize);
        sha.Final(block);
    } else if (keySize > 0) {
        std::memcpy(block, key, keySize);
    }

    uint8_t pad[Sha1::kBlockSize];
    for (size_t i = 0; i < Sha1::kBlockSize; ++i) pad[i] = block[i] ^ 0x36;
    sha.Update(pad, sizeof pad);
    sha.Update(data, dataSize);
    uint8_t inner[Sha1::kDigestSize];
    sha.Final(inner);

    for (size_t i = 0; i < Sha1::kBlockSize; ++i) pad[i] = block[i] ^ 0x5C;
    sha.Update(pad, sizeof pad);
    sha.Update(inner, sizeof inner);
    sha.Final(digest);
    return true;
}

}  // namespace p2p
