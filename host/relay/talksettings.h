// CTalkSettings: who this host's user is, where the relay listens and who
// the user's friends are, from a small UTF-8 settings file and from
// command-line options with the same names (docs/hostrelay.md):
//
//   user=alice@example.com/sidebar
//   port=47301
//   friend=Bob Example|bob@example.com/sidebar|yes|0
//
// Every failing call leaves the settings as they were and names what it
// refused in its error text.
#pragma once

#include <windows.h>

#include <vector>

#include "classlib/atlstring.h"

struct CTalkFriendInfo {
    CString displayName;
    CString address;
    bool shareable = true;
    int imageIndex = 0;
};

class CTalkSettings {
public:
    // The largest settings file read, so a wrong path cannot make the host
    // read a huge file.
    static constexpr DWORD kMaxFileSize = 1024 * 1024;

    CTalkSettings();

    // Reads a settings file; its lines add to what is set (a later user or
    // port wins, friends append). E_INVALIDARG for a bad line, the file
    // error (HRESULT_FROM_WIN32) when it cannot be read.
    HRESULT LoadFile(const CString& path, CString* error = nullptr);
    // One command-line argument. "--user=", "--port=", "--friend=" and
    // "--talk-config=" are taken (*taken true); anything else is left to the
    // caller (*taken false, S_OK).
    HRESULT ParseArgument(const CString& argument, bool* taken, CString* error = nullptr);
    // One setting by its key: "user", "port" or "friend".
    HRESULT SetValue(const CString& key, const CString& value, CString* error = nullptr);

    // Empty until set.
    const CString& GetUser() const noexcept { return m_user; }
    USHORT GetPort() const noexcept { return m_port; }
    // In the order they were given.
    const std::vector<CTalkFriendInfo>& GetFriends() const noexcept { return m_friends; }

    // Parses "name|address[|shareable[|image]]".
    static HRESULT ParseFriend(const CString& value, CTalkFriendInfo& out, CString* error = nullptr);

private:
    HRESULT ParseText(const CString& text, const CString& source, CString* error);

    CString m_user;
    USHORT m_port;
    std::vector<CTalkFriendInfo> m_friends;
};
