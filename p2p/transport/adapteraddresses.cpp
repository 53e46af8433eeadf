#include "p2p/transport/adapteraddresses.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

namespace p2p {

unsigned long ReadAdapterAddresses(unsigned long flags, std::unique_ptr<unsigned char[]>* buffer) {
    // The list can grow between the sizing call and the real one: retry.
    ULONG size = 16 * 1024;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer->reset(new unsigned char[size]);
        result = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer->get()), &size);
    }
    return result;
}

}  // namespace p2p
