// Random ids and strings for session ids, STUN credentials and the like,
// all from the system's cryptographic generator, so that nobody can guess
// one from the ones seen before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace p2p {

// Checks that the system generator answers. The system keeps its own seed,
// which outside bytes can neither weaken nor replace, so `seed` is only
// accepted (and may be nullptr) for callers that have seed material at hand.
bool InitRandom(const char* seed = nullptr, size_t len = 0);

// Fills `buffer`; false when the system generator failed.
bool CreateRandomBytes(void* buffer, size_t len);

// The ICE character set: letters, digits, '+' and '/'.
extern const char kRandomAlphabet[];

// `len` characters, each drawn evenly from `alphabet` (1 to 256
// characters). False, with `out` emptied, for an empty or over-long
// alphabet or when the generator failed.
bool CreateRandomString(size_t len, const std::string& alphabet, std::string* out);
// From kRandomAlphabet; empty only when the generator failed.
std::string CreateRandomString(size_t len);

// 0 when the generator failed.
uint32_t CreateRandomId();
uint64_t CreateRandomId64();
// Never 0 from a working generator; 0 means it failed.
uint32_t CreateRandomNonZeroId();

}  // namespace p2p
