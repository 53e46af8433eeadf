#include "engine/enginesettings.h"

#include <cstdint>

namespace {

// A REG_SZ of at most a dotted address's length, as ASCII; empty when the
// value is missing, of another type or too long to be an address.
std::string ReadAddressText(HKEY key, PCWSTR name) {
    wchar_t text[32] = {};
    DWORD type = 0;
    DWORD bytes = sizeof(text) - sizeof(wchar_t);  // room for a NUL the value may lack
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::string();
    }
    std::string ascii;
    for (size_t i = 0; i < bytes / sizeof(wchar_t) && text[i]; ++i) {
        if (text[i] > 0x7F) return std::string();
        ascii += static_cast<char>(text[i]);
    }
    return ascii;
}

// A REG_DWORD, or nothing when the value is missing or of another type.
bool ReadDword(HKEY key, PCWSTR name, DWORD* value) {
    DWORD type = 0;
    DWORD bytes = sizeof(*value);
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

}  // namespace

CEngineSettings CEngineSettings::Load(PCWSTR keyPath) {
    CEngineSettings settings;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return settings;

    const std::string stun = ReadAddressText(key, L"StunServer");
    uint32_t ip = 0;
    if (p2p::SocketAddress::StringToIP(stun, &ip)) settings.stunServer = stun;

    DWORD allow = 0;
    if (ReadDword(key, L"AllowLoopback", &allow)) settings.allowLoopback = allow != 0;

    DWORD stall = 0;
    if (ReadDword(key, L"TransferStallSeconds", &stall) && stall != 0)
        settings.transferStallSeconds = stall < kMaxTransferStallSeconds ? stall : kMaxTransferStallSeconds;
    RegCloseKey(key);
    return settings;
}

p2p::SocketAddress CEngineSettings::StunAddress() const {
    uint32_t ip = 0;
    if (!p2p::SocketAddress::StringToIP(stunServer, &ip)) p2p::SocketAddress::StringToIP(kDefaultStunServer, &ip);
    return p2p::SocketAddress(ip, kStunPort);
}
