// What the two-host file tests and the whole-product benchmark share: the
// engine settings that let two hosts on one machine find each other
// through coturn on 127.0.0.1, two sidebar.exe with Dromlet.dll through the
// talk relay, and files to send.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/relayprocess.h"
#include "tests/host/program/hostprocess.h"

// StunServer 127.0.0.1 and AllowLoopback 1 under HKCU\Software\Dromlet
// while it lives; what was there before comes back at the end.
class CLoopbackSettings {
public:
    CLoopbackSettings();
    ~CLoopbackSettings();
    CLoopbackSettings(const CLoopbackSettings&) = delete;
    CLoopbackSettings& operator=(const CLoopbackSettings&) = delete;

private:
    struct Saved {
        const wchar_t* name;
        DWORD type = 0;
        std::vector<BYTE> data;
        bool present = false;
    };
    std::vector<Saved> m_saved;
};

// Alice and Bob, each a host with the other as a friend.
class CTwoHosts {
public:
    // False with a test failure when either cannot start.
    bool Start();
    // Alice drops the file on her panel and shares it with Bob in the
    // dialog; false when the drop is not taken.
    bool AliceSharesWithBob(const std::wstring& path);
    CHostProcess m_alice, m_bob;

private:
    CLoopbackSettings m_settings;
    CRelayProcess m_relay;
};

// A file of `size` bytes of a repeatable pseudo-random sequence.
bool WriteTestFile(const std::wstring& path, size_t size, unsigned seed = 1);
// A file of `size` zero bytes that takes no room: only its end is set.
bool WriteSparseFile(const std::wstring& path, long long size);
// Whether two files hold the same bytes.
bool SameBytes(const std::wstring& a, const std::wstring& b);
// The size of a file, or -1.
long long FileSize(const std::wstring& path);
