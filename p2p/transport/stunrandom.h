// Secrets and identifiers that a stranger must not guess: STUN
// transaction ids (RFC 5389 §6: uniformly and randomly chosen), ICE
// tie-breakers, username fragments and passwords. All come from the
// system's cryptographic generator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "p2p/transport/stunmessage.h"

namespace p2p {

// Fills buffer with size random bytes. False when the generator failed:
// the buffer must not be used then.
bool StunRandomBytes(uint8_t* buffer, size_t size);

// A fresh 96-bit transaction id; false when the generator failed.
bool NewStunTransactionId(StunTransactionId* id);

}  // namespace p2p
