#include <gtest/gtest.h>

#include <string>

#include "host/relay/talksettings.h"

namespace {

// A settings file in the temporary folder, deleted with the object.
class CSettingsFile {
public:
    explicit CSettingsFile(const std::string& bytes) {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        wchar_t path[MAX_PATH];
        GetTempFileNameW(folder, L"tlk", 0, path);
        m_path = path;
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    ~CSettingsFile() { DeleteFileW(m_path); }
    const CString& Path() const { return m_path; }

private:
    CString m_path;
};

bool Same(const CString& a, const wchar_t* b) {
    return a == CString(b);
}

}  // namespace

TEST(TalkSettings, FileGivesUserPortAndFriendsInOrder) {
    CSettingsFile file(
        "\xEF\xBB\xBF# Alice's host\r\n"
        "user = alice@example.com/sidebar\r\n"
        "\r\n"
        "port=47999\r\n"
        "friend=Bob Example|bob@example.com/sidebar|yes|0\r\n"
        "friend=Ren\xC3\xA9 \xE4\xB8\xAD|rene@example.com|no|2\r\n"
        "friend=  Carol  |carol@example.com\n"
        "friend=Dave|dave@example.com|FALSE");
    CTalkSettings settings;
    CString error;
    ASSERT_EQ(S_OK, settings.LoadFile(file.Path(), &error)) << error.GetString();
    EXPECT_TRUE(Same(settings.GetUser(), L"alice@example.com/sidebar"));
    EXPECT_EQ(47999, settings.GetPort());
    const auto& friends = settings.GetFriends();
    ASSERT_EQ(4u, friends.size());
    EXPECT_TRUE(Same(friends[0].displayName, L"Bob Example"));
    EXPECT_TRUE(Same(friends[0].address, L"bob@example.com/sidebar"));
    EXPECT_TRUE(friends[0].shareable);
    EXPECT_EQ(0, friends[0].imageIndex);
    EXPECT_TRUE(Same(friends[1].displayName, L"Ren\u00E9 \u4E2D"));
    EXPECT_FALSE(friends[1].shareable);
    EXPECT_EQ(2, friends[1].imageIndex);
    // Left out: shareable and image 0.
    EXPECT_TRUE(Same(friends[2].displayName, L"Carol"));
    EXPECT_TRUE(friends[2].shareable);
    EXPECT_EQ(0, friends[2].imageIndex);
    EXPECT_FALSE(friends[3].shareable);
}

TEST(TalkSettings, DefaultsBeforeAnythingIsSet) {
    CTalkSettings settings;
    EXPECT_TRUE(settings.GetUser().IsEmpty());
    EXPECT_EQ(47301, settings.GetPort());
    EXPECT_TRUE(settings.GetFriends().empty());
}

TEST(TalkSettings, ABadLineIsNamedAndNothingOfTheFileIsKept) {
    struct Case {
        const char* line;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {"no equals sign", L"expected key=value"},
        {"colour=blue", L"unknown setting"},
        {"port=0", L"port"},
        {"port=65536", L"port"},
        {"port=12x", L"port"},
        {"user=", L"user"},
        {"friend=Bob", L"friend"},
        {"friend=|bob@example.com", L"display name"},
        {"friend=Bob|", L"address"},
        {"friend=Bob|bob|maybe", L"shareable"},
        {"friend=Bob|bob|yes|-1", L"image"},
        {"friend=Bob|bob|yes|1|extra", L"friend"},
    };
    for (const Case& c : cases) {
        CSettingsFile file(std::string("user=alice\nfriend=Zed|zed\n") + c.line + "\n");
        CTalkSettings settings;
        ASSERT_EQ(S_OK, settings.SetValue(L"user", L"before"));
        CString error;
        EXPECT_EQ(E_INVALIDARG, settings.LoadFile(file.Path(), &error)) << c.line;
        EXPECT_NE(nullptr, wcsstr(error, L":3: ")) << error.GetString();
        EXPECT_NE(nullptr, wcsstr(error, c.reason)) << error.GetString();
        EXPECT_TRUE(Same(settings.GetUser(), L"before"));
        EXPECT_TRUE(settings.GetFriends().empty());
    }
}

TEST(TalkSettings, FilesThatCannotBeUsed) {
    CTalkSettings settings;
    CString error;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), settings.LoadFile(L"C:\\no-such-talk-settings.cfg", &error));
    CSettingsFile notUtf8("user=caf\xE9\n");
    EXPECT_EQ(E_INVALIDARG, settings.LoadFile(notUtf8.Path(), &error));
    EXPECT_NE(nullptr, wcsstr(error, L"UTF-8"));
    EXPECT_TRUE(settings.GetUser().IsEmpty());
}

TEST(TalkSettings, CommandLineOptions) {
    CSettingsFile file("friend=Carol|carol@example.com\n");
    CTalkSettings settings;
    bool taken = false;
    const CString arguments[] = {
        L"--user=bob@example.com", L"--friend=Alice|alice@example.com|yes|1", L"--port=48000",
        CString(L"--talk-config=") + file.Path(),
    };
    for (const CString& argument : arguments) {
        ASSERT_EQ(S_OK, settings.ParseArgument(argument, &taken)) << argument.GetString();
        EXPECT_TRUE(taken);
    }
    for (const wchar_t* other : {L"--script=run.txt", L"plugin.dll", L"--user"}) {
        EXPECT_EQ(S_OK, settings.ParseArgument(other, &taken));
        EXPECT_FALSE(taken) << other;
    }
    CString error;
    EXPECT_EQ(E_INVALIDARG, settings.ParseArgument(L"--port=none", &taken, &error));
    EXPECT_TRUE(taken);
    EXPECT_NE(nullptr, wcsstr(error, L"--port=none"));

    EXPECT_TRUE(Same(settings.GetUser(), L"bob@example.com"));
    EXPECT_EQ(48000, settings.GetPort());
    ASSERT_EQ(2u, settings.GetFriends().size());
    EXPECT_TRUE(Same(settings.GetFriends()[0].displayName, L"Alice"));
    EXPECT_EQ(1, settings.GetFriends()[0].imageIndex);
    EXPECT_TRUE(Same(settings.GetFriends()[1].displayName, L"Carol"));
}
