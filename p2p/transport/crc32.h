// CRC-32 as ISO-HDLC, zlib and STUN's FINGERPRINT (RFC 5389 §15.5) use
// it: reflected polynomial 0xEDB88320, initial value and final xor all ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace p2p {

// The CRC of data. To continue over a second piece, pass the first
// piece's result as crc.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) noexcept;

}  // namespace p2p
