/*
 * Points the engine's registry settings at a local STUN server, runs two hosts against one relay,
 * and makes and compares the files sent between them. A CTwoHosts writes the settings while it is
 * constructed and launches the hosts only in Start, so both come up with the values in place.
 * AliceSharesWithBob needs a Start that succeeded. The settings' destructor puts the registry back
 * as it was found. The file helpers do not depend on the hosts and report failure as false or -1.
 */
#include "tests/items/twohosts.h"

#include <gtest/gtest.h>

#include "classlib/utf8conversion.h"
#include "host/program/scripttokens.h"
#include "support/settings.h"

namespace {

const wchar_t* const kValues[] = {L"StunServer", L"AllowLoopback"};

// Sharing write and delete too keeps the open from being refused because another process holds the
// file with such access.
HANDLE OpenForReading(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

CLoopbackSettings::CLoopbackSettings() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        ADD_FAILURE() << "no settings key";
        return;
    }
    for (const wchar_t* name : kValues) {
        Saved saved;
        saved.name = name;
        DWORD size = 0;
        // The first query asks only for the size, the second reads the data. A value that was
        // absent keeps present false, so the destructor deletes it instead of writing it back.
        if (RegQueryValueExW(key, name, nullptr, &saved.type, nullptr, &size) == ERROR_SUCCESS) {
            saved.data.resize(size);
            saved.present = RegQueryValueExW(key, name, nullptr, &saved.type, saved.data.data(), &size) == ERROR_SUCCESS;
        }
        m_saved.push_back(saved);
    }
    const wchar_t server[] = L"127.0.0.1";
    const DWORD one = 1;
    // The size of REG_SZ data includes the terminator: ten wide characters, 20 bytes.
    RegSetValueExW(key, L"StunServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server), sizeof(server));
    RegSetValueExW(key, L"AllowLoopback", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    RegCloseKey(key);
}

CLoopbackSettings::~CLoopbackSettings() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    for (const Saved& saved : m_saved) {
        if (saved.present)
            RegSetValueExW(key, saved.name, 0, saved.type, saved.data.data(), static_cast<DWORD>(saved.data.size()));
        else
            RegDeleteValueW(key, saved.name);
    }
    RegCloseKey(key);
}

bool CTwoHosts::Start() {
    if (m_relay.Port() == 0) {
        ADD_FAILURE() << "relay: " << m_relay.Error();
        return false;
    }
    const std::string port = "--port=" + std::to_string(m_relay.Port());
    if (!m_alice.StartDefault({port, "--user=alice@example.com/sidebar", "--friend=Bob|bob@example.com/sidebar"}) ||
        !m_bob.StartDefault({port, "--user=bob@example.com/sidebar", "--friend=Alice|alice@example.com/sidebar"})) {
        ADD_FAILURE() << "a host did not start";
        return false;
    }
    return true;
}

bool CTwoHosts::AliceSharesWithBob(const std::wstring& path) {
    // The answer to the share dialog is set up before the drop; if it is refused, nothing is
    // dropped.
    return m_alice.Command("answer-share Bob") == "ok" &&
           m_alice.Command("drop-file " + QuoteScriptWord(Utf8FromWide(path))) == "ok copy";
}

bool WriteTestFile(const std::wstring& path, size_t size, unsigned seed) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::vector<unsigned> block(65536 / sizeof(unsigned));
    // A state of zero would stay zero through the xor shifts below; the + 1 keeps seed 0 from
    // starting there.
    unsigned state = seed * 2654435761u + 1;
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        for (unsigned& word : block) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            word = state;
        }
        // The last block is cut to what is left: 3 MiB + 17 bytes makes 48 whole blocks, then 17
        // bytes.
        const DWORD chunk = static_cast<DWORD>(std::min(size - done, block.size() * sizeof(unsigned)));
        DWORD written = 0;
        ok = WriteFile(file, block.data(), chunk, &written, nullptr) && written == chunk;
        done += chunk;
    }
    CloseHandle(file);
    return ok;
}

bool WriteSparseFile(const std::wstring& path, long long size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);  // where supported
    LARGE_INTEGER end;
    end.QuadPart = size;
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return sized;
}

bool SameBytes(const std::wstring& a, const std::wstring& b) {
    HANDLE first = OpenForReading(a), second = OpenForReading(b);
    bool same = first != INVALID_HANDLE_VALUE && second != INVALID_HANDLE_VALUE;
    std::vector<char> x(65536), y(65536);
    while (same) {
        DWORD readX = 0, readY = 0;
        // Compared before the end is tested, so a longer second file is noticed: with 65536
        // against 70000 bytes, the second round reads 0 and 4464 and answers false. Two empty
        // files are equal.
        same = ReadFile(first, x.data(), 65536, &readX, nullptr) && ReadFile(second, y.data(), 65536, &readY, nullptr) &&
               readX == readY && std::equal(x.begin(), x.begin() + readX, y.begin());
        if (readX == 0) break;
    }
    if (first != INVALID_HANDLE_VALUE) CloseHandle(first);
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    return same;
}

long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The low half is unsigned, so a size of 3,000,000,000, above the signed 32-bit range, stays
    // positive.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}
