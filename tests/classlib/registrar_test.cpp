#include "classlib/registrar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/resource.h"

namespace {

// Everything these tests write lives below HKCU\Software\DromletTest.
const wchar_t kTestKey[] = L"Software\\DromletTest";
const HRESULT kBadScript = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// The start of a script that reaches the test key, and its end.
std::wstring InTestKey(const std::wstring& body) {
    return L"HKCU { NoRemove Software { NoRemove DromletTest {\n" + body + L"\n} } }";
}

std::wstring TestPath(PCWSTR relative) {
    std::wstring path = kTestKey;
    if (relative && *relative) path += std::wstring(L"\\") + relative;
    return path;
}

bool KeyExists(PCWSTR relative) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, TestPath(relative).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The value's type and bytes, or the registry's error.
LONG QueryValue(PCWSTR relative, PCWSTR name, DWORD& type, std::vector<BYTE>& data) {
    HKEY key = nullptr;
    LONG error = RegOpenKeyExW(HKEY_CURRENT_USER, TestPath(relative).c_str(), 0, KEY_QUERY_VALUE, &key);
    if (error != ERROR_SUCCESS) return error;
    DWORD size = 0;
    error = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (error == ERROR_SUCCESS) {
        data.resize(size);
        error = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
        data.resize(size);
    }
    RegCloseKey(key);
    return error;
}

bool ValueExists(PCWSTR relative, PCWSTR name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    return QueryValue(relative, name, type, data) == ERROR_SUCCESS;
}

// A string value with its terminator checked; "<missing>" when absent.
std::wstring ReadString(PCWSTR relative, PCWSTR name, DWORD expectedType = REG_SZ) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (QueryValue(relative, name, type, data) != ERROR_SUCCESS) return L"<missing>";
    EXPECT_EQ(expectedType, type);
    EXPECT_EQ(0u, data.size() % sizeof(wchar_t));
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    EXPECT_FALSE(text.empty());
    if (!text.empty()) {
        EXPECT_EQ(L'\0', text.back()) << "stored without its terminator";
        text.pop_back();
    }
    return text;
}

DWORD ReadDword(PCWSTR relative, PCWSTR name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(ERROR_SUCCESS, QueryValue(relative, name, type, data));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    DWORD number = 0;
    if (data.size() == sizeof(number)) memcpy(&number, data.data(), sizeof(number));
    return number;
}

void CreateKey(PCWSTR relative, PCWSTR valueName = nullptr, PCWSTR value = nullptr, DWORD options = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, TestPath(relative).c_str(), 0, nullptr, options,
                                             KEY_WRITE, nullptr, &key, nullptr));
    if (value) {
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                                static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))));
    }
    RegCloseKey(key);
}

class Registrar : public testing::Test {
protected:
    void SetUp() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
        // The test key stands for a key the script shares with others.
        CreateKey(nullptr, L"Foreign", L"not ours");
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey); }

    CRegObject m_registrar;
};

TEST_F(Registrar, RoundTripWritesNestedKeysAndRemovesOnlyWhatIsOurs) {
    const std::wstring script = InTestKey(
        L"val Marker = s 'ours'\n"
        L"ForceRemove Widget = s 'The widget'\n"
        L"{\n"
        L"    val Count = d 7\n"
        L"    val Path = e '%%TEMP%%\\w'\n"
        L"    Inner = s 'deep' { Deeper }\n"
        L"}\n"
        L"Plain = s 'plain default' { val Extra = s 'x' Child }\n"
        L"NoRemove Kept = s 'kept default' { Gone }");
    ASSERT_EQ(S_OK, m_registrar.StringRegister(script.c_str()));

    EXPECT_EQ(L"ours", ReadString(nullptr, L"Marker"));
    EXPECT_EQ(L"The widget", ReadString(L"Widget", nullptr));
    EXPECT_EQ(7u, ReadDword(L"Widget", L"Count"));
    EXPECT_EQ(L"%TEMP%\\w", ReadString(L"Widget", L"Path", REG_EXPAND_SZ));
    EXPECT_EQ(L"deep", ReadString(L"Widget\\Inner", nullptr));
    EXPECT_TRUE(KeyExists(L"Widget\\Inner\\Deeper"));
    EXPECT_EQ(L"plain default", ReadString(L"Plain", nullptr));
    EXPECT_EQ(L"x", ReadString(L"Plain", L"Extra"));
    EXPECT_TRUE(KeyExists(L"Plain\\Child"));
    EXPECT_EQ(L"kept default", ReadString(L"Kept", nullptr));
    EXPECT_TRUE(KeyExists(L"Kept\\Gone"));

    // Registering again over the same keys is fine.
    ASSERT_EQ(S_OK, m_registrar.StringRegister(script.c_str()));

    ASSERT_EQ(S_OK, m_registrar.StringUnregister(script.c_str()));
    EXPECT_FALSE(KeyExists(L"Widget"));
    EXPECT_FALSE(KeyExists(L"Plain"));
    EXPECT_FALSE(KeyExists(L"Kept\\Gone"));
    // NoRemove keys stay, with their default value and whatever others put there.
    EXPECT_TRUE(KeyExists(L"Kept"));
    EXPECT_EQ(L"kept default", ReadString(L"Kept", nullptr));
    EXPECT_TRUE(KeyExists(nullptr));
    EXPECT_EQ(L"not ours", ReadString(nullptr, L"Foreign"));
    EXPECT_FALSE(ValueExists(nullptr, L"Marker"));

    // Unregistering what is already gone succeeds.
    EXPECT_EQ(S_OK, m_registrar.StringUnregister(script.c_str()));
}

// A plain key is removed at unregistration only when, with the script's own
// default value, values and subkeys gone, nothing else is left in it.
TEST_F(Registrar, PlainKeyStaysWhileItHoldsSomethingElse) {
    const std::wstring script = InTestKey(L"Shared = s 'ours' { val Mine = s 'x' Ours }");
    const struct {
        PCWSTR key;
        PCWSTR value;
    } others[] = {
        {L"Shared", L"Theirs"},          // a value of someone else
        {L"Shared\\TheirKey", nullptr},  // a subkey of someone else
    };
    for (const auto& other : others) {
        SCOPED_TRACE(testing::Message() << other.key);
        ASSERT_EQ(S_OK, m_registrar.StringRegister(script.c_str()));
        CreateKey(other.key, other.value, other.value ? L"theirs" : nullptr);
        ASSERT_EQ(S_OK, m_registrar.StringUnregister(script.c_str()));
        EXPECT_TRUE(KeyExists(L"Shared"));
        EXPECT_FALSE(ValueExists(L"Shared", nullptr));
        EXPECT_FALSE(ValueExists(L"Shared", L"Mine"));
        EXPECT_FALSE(KeyExists(L"Shared\\Ours"));
        RegDeleteTreeW(HKEY_CURRENT_USER, TestPath(L"Shared").c_str());
    }
}

TEST_F(Registrar, ForceRemoveClearsStaleContentOnReregistration) {
    ASSERT_EQ(S_OK, m_registrar.StringRegister(InTestKey(L"ForceRemove Widget = s 'v1' { Old }").c_str()));
    CreateKey(L"Widget\\Stale\\Deeper", L"Left", L"over");
    CreateKey(L"Widget", L"StaleValue", L"old");

    ASSERT_EQ(S_OK, m_registrar.StringRegister(InTestKey(L"ForceRemove Widget = s 'v2' { New }").c_str()));
    EXPECT_EQ(L"v2", ReadString(L"Widget", nullptr));
    EXPECT_TRUE(KeyExists(L"Widget\\New"));
    EXPECT_FALSE(KeyExists(L"Widget\\Old"));
    EXPECT_FALSE(KeyExists(L"Widget\\Stale"));
    EXPECT_FALSE(ValueExists(L"Widget", L"StaleValue"));

    // A plain key, by contrast, keeps what was there before.
    ASSERT_EQ(S_OK, m_registrar.StringRegister(InTestKey(L"Widget = s 'v3'").c_str()));
    EXPECT_EQ(L"v3", ReadString(L"Widget", nullptr));
    EXPECT_TRUE(KeyExists(L"Widget\\New"));
}

TEST_F(Registrar, ReplacesModuleWithTheCallersText) {
    // Quotes, braces and percent signs in the path are written as they are.
    const wchar_t path[] = L"C:\\Bob's {plug-ins}\\100%\\Dromlet.dll";
    ASSERT_EQ(S_OK, m_registrar.AddReplacement(L"MODULE", L"first"));
    ASSERT_EQ(S_OK, m_registrar.AddReplacement(L"module", path));  // same name, new text
    ASSERT_EQ(S_OK, m_registrar.StringRegister(InTestKey(L"Server = s '%MODULE%' { val Also = s '[%Module%]' }").c_str()));
    EXPECT_EQ(path, ReadString(L"Server", nullptr));
    EXPECT_EQ(std::wstring(L"[") + path + L"]", ReadString(L"Server", L"Also"));

    // A replacement may name a key, but never a path of keys.
    ASSERT_EQ(S_OK, m_registrar.AddReplacement(L"NAME", L"Named"));
    EXPECT_EQ(S_OK, m_registrar.StringRegister(InTestKey(L"%NAME%").c_str()));
    EXPECT_TRUE(KeyExists(L"Named"));
    EXPECT_EQ(kBadScript, m_registrar.StringRegister(InTestKey(L"%MODULE%").c_str()));

    EXPECT_EQ(S_OK, m_registrar.ClearReplacements());
    EXPECT_EQ(kBadScript, m_registrar.StringRegister(InTestKey(L"Other = s '%MODULE%'").c_str()));
    EXPECT_FALSE(KeyExists(L"Other"));

    EXPECT_EQ(E_INVALIDARG, m_registrar.AddReplacement(nullptr, L"x"));
    EXPECT_EQ(E_INVALIDARG, m_registrar.AddReplacement(L"", L"x"));
    EXPECT_EQ(E_INVALIDARG, m_registrar.AddReplacement(L"A%B", L"x"));
    EXPECT_EQ(E_INVALIDARG, m_registrar.AddReplacement(L"MODULE", nullptr));
}

// Each script starts with a key it would write; the fault comes later, and
// nothing at all is written.
TEST_F(Registrar, RefusesBadScriptsBeforeWritingAnything) {
    const wchar_t* const tails[] = {
        L"Delete Foo",
        L"Foo = b '00'",
        L"Foo = s unquoted",
        L"Foo { Bar",
        L"} }",
        L"Foo = s 'no end",
        L"Foo = s '%UNKNOWN%'",
        L"Foo = s '50% off'",
        L"val Foo",
        L"Foo = d -1",
        L"Foo\\Bar",
    };
    for (const wchar_t* tail : tails) {
        SCOPED_TRACE(testing::Message() << tail);
        std::wstring script = InTestKey(std::wstring(L"Written = s 'x' { val V = s 'y' }\n") + tail);
        EXPECT_EQ(kBadScript, m_registrar.StringRegister(script.c_str()));
        EXPECT_FALSE(KeyExists(L"Written"));
    }
    EXPECT_EQ(kBadScript, m_registrar.StringRegister(L"HKCU { NoRemove Software { ForceRemove DromletTest } } }"));

    // Nor does a bad script remove anything.
    EXPECT_EQ(kBadScript, m_registrar.StringUnregister(InTestKey(L"val Foreign = s 'x' Foo = b '00'").c_str()));
    EXPECT_EQ(L"not ours", ReadString(nullptr, L"Foreign"));

    EXPECT_EQ(E_INVALIDARG, m_registrar.StringRegister(nullptr));
    EXPECT_EQ(E_INVALIDARG, m_registrar.StringUnregister(nullptr));
}

TEST_F(Registrar, ReturnsTheRegistrysError) {
    // The registry refuses a lasting key below a volatile one.
    CreateKey(L"Volatile", nullptr, nullptr, REG_OPTION_VOLATILE);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE),
              m_registrar.StringRegister(InTestKey(L"Volatile { Lasting }").c_str()));
    EXPECT_FALSE(KeyExists(L"Volatile\\Lasting"));
}

// The module's own script, run from this program's resources with
// HKEY_CLASSES_ROOT mapped to a key of the test's own.
TEST_F(Registrar, RegistersTheModuleScriptUnderAMappedRoot) {
    const wchar_t clsid[] = L"Classes\\CLSID\\{BEDA5344-F34E-4B27-B8A1-3E193FD92051}";
    const std::wstring server = std::wstring(clsid) + L"\\InprocServer32";
    const std::wstring description = std::wstring(clsid) + L"\\Description";
    wchar_t module[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, module, MAX_PATH));
    HMODULE self = GetModuleHandleW(nullptr);

    ASSERT_EQ(S_OK, m_registrar.MapRoot(CRegistryScript::Root::ClassesRoot, HKEY_CURRENT_USER,
                                        TestPath(L"Classes").c_str()));
    ASSERT_EQ(S_OK, m_registrar.AddReplacement(L"MODULE", module));
    CreateKey(L"Classes\\CLSID\\{00000000-0000-0000-0000-00000000D0D0}", nullptr, L"another class");
    CreateKey((std::wstring(clsid) + L"\\Stale").c_str());

    ASSERT_EQ(S_OK, m_registrar.ResourceRegister(self, IDR_PLUGIN, L"REGISTRY"));
    EXPECT_EQ(L"Dromlet", ReadString(clsid, nullptr));
    EXPECT_EQ(module, ReadString(server.c_str(), nullptr));
    EXPECT_FALSE(ValueExists(server.c_str(), L"ThreadingModel"));
    EXPECT_EQ(L"Share links, pictures and much more with your chat friends.", ReadString(description.c_str(), nullptr));
    EXPECT_FALSE(KeyExists((std::wstring(clsid) + L"\\Stale").c_str()));

    ASSERT_EQ(S_OK, m_registrar.ResourceUnregister(self, IDR_PLUGIN, L"REGISTRY"));
    EXPECT_FALSE(KeyExists(clsid));
    EXPECT_TRUE(KeyExists(L"Classes\\CLSID"));
    EXPECT_EQ(L"another class", ReadString(L"Classes\\CLSID\\{00000000-0000-0000-0000-00000000D0D0}", nullptr));

    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND), m_registrar.ResourceRegister(self, 9999, L"REGISTRY"));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND), m_registrar.ResourceRegister(self, IDR_PLUGIN, L"NOSUCHTYPE"));
    EXPECT_EQ(E_INVALIDARG, m_registrar.ResourceRegister(self, IDR_PLUGIN, nullptr));
    EXPECT_EQ(E_INVALIDARG, m_registrar.MapRoot(CRegistryScript::Root::ClassesRoot, nullptr, L"x"));
}

TEST(CRegObjectDecode, ReadsUtf8AndUtf16Scripts) {
    const struct {
        std::vector<BYTE> bytes;
        HRESULT hr;
        std::wstring text;
    } cases[] = {
        {{'H', 'K', 'C', 'U'}, S_OK, L"HKCU"},
        {{0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9}, S_OK, L"a\u00E9"},  // UTF-8 with its mark
        {{'a', 0xC3, 0xA9, 0, 0}, S_OK, L"a\u00E9"},              // terminators dropped
        {{0xFF, 0xFE, 'a', 0, 0xE9, 0}, S_OK, L"a\u00E9"},        // UTF-16 with its mark
        {{}, S_OK, L""},
        {{'a', 0xC3}, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), L""},
        {{'a', 0xE9, 'b'}, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), L""},
        {{0xFF, 0xFE, 'a'}, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        std::wstring text = L"junk";
        EXPECT_EQ(c.hr, CRegObject::DecodeScript(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), text));
        EXPECT_EQ(c.text, text);
    }
}

}  // namespace
