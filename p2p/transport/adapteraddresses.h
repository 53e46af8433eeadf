// The system's list of network adapters and their IPv4 addresses, read
// whole in one buffer.
#pragma once

#include <memory>

namespace p2p {

// Fills `buffer` with the IP_ADAPTER_ADDRESSES records that
// GetAdaptersAddresses gives for AF_INET with `flags`, and answers its
// result (NO_ERROR, ERROR_NO_DATA for none, or the failure).
unsigned long ReadAdapterAddresses(unsigned long flags, std::unique_ptr<unsigned char[]>* buffer);

}  // namespace p2p
