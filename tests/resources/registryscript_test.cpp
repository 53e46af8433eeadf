// The registry script in Dromlet.dll, decoded and parsed by the registrar's
// own reader, and the keys it writes and removes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "classlib/registrar.h"
#include "classlib/registryscript.h"
#include "resources/resource.h"
#include "tests/resources/resourcebytes.h"

namespace {

using Key = CRegistryScript::Key;
using Rule = CRegistryScript::Rule;

const Key* Child(const std::vector<Key>& keys, const wchar_t* name) {
    for (const Key& key : keys)
        if (_wcsicmp(key.m_name.c_str(), name) == 0) return &key;
    return nullptr;
}

using RegistryScript = DromletDll;

}  // namespace

TEST_F(RegistryScript, RegistersTheClassAndRemovesOnlyIt) {
    std::vector<BYTE> bytes = ResourceBytes(m_dll, L"REGISTRY", IDR_PLUGIN);
    ASSERT_FALSE(bytes.empty()) << "no REGISTRY resource " << IDR_PLUGIN;
    EXPECT_EQ(bytes.end(), std::find(bytes.begin(), bytes.end(), '\0')) << "the script is not plain text";

    std::wstring text;
    ASSERT_EQ(S_OK, CRegObject::DecodeScript(bytes.data(), static_cast<DWORD>(bytes.size()), text));
    // The registrar puts the DLL's path in; here it stays a marker to check.
    CRegistryScript script;
    ASSERT_TRUE(script.Parse(text.data(), text.size(), {{L"MODULE", L"%MODULE%"}}))
        << testing::PrintToString(script.Error()) << " at offset " << script.ErrorOffset();

    // Only HKCR\CLSID is touched, and CLSID itself is never removed.
    ASSERT_EQ(1u, script.Roots().size());
    const CRegistryScript::RootKey& root = script.Roots()[0];
    EXPECT_EQ(CRegistryScript::Root::ClassesRoot, root.m_root);
    ASSERT_EQ(1u, root.m_subkeys.size());
    const Key& clsidRoot = root.m_subkeys[0];
    EXPECT_EQ(L"CLSID", clsidRoot.m_name);
    EXPECT_EQ(Rule::NoRemove, clsidRoot.m_rule);
    EXPECT_FALSE(clsidRoot.m_hasDefault);
    EXPECT_TRUE(clsidRoot.m_values.empty());

    // Our class: rewritten whole on every registration.
    ASSERT_EQ(1u, clsidRoot.m_subkeys.size());
    const Key& clsid = clsidRoot.m_subkeys[0];
    EXPECT_EQ(0, _wcsicmp(L"{BEDA5344-F34E-4B27-B8A1-3E193FD92051}", clsid.m_name.c_str()))
        << testing::PrintToString(clsid.m_name);
    EXPECT_EQ(Rule::ForceRemove, clsid.m_rule);
    EXPECT_TRUE(clsid.m_values.empty());
    ASSERT_TRUE(clsid.m_hasDefault);
    EXPECT_EQ(CRegistryScript::Type::String, clsid.m_default.m_type);
    EXPECT_EQ(L"Dromlet", clsid.m_default.m_text);

    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } subkeys[] = {
        {L"InprocServer32", L"%MODULE%"},
        {L"Description", L"Share links, pictures and much more with your chat friends."},
    };
    EXPECT_EQ(std::size(subkeys), clsid.m_subkeys.size());
    for (const auto& s : subkeys) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(s.key)));
        const Key* key = Child(clsid.m_subkeys, s.key);
        ASSERT_NE(nullptr, key);
        EXPECT_EQ(s.key, key->m_name);
        EXPECT_TRUE(key->m_values.empty()) << "a subkey with a default value, not a named value";
        EXPECT_TRUE(key->m_subkeys.empty());
        EXPECT_EQ(Rule::Plain, key->m_rule);
        ASSERT_TRUE(key->m_hasDefault);
        EXPECT_EQ(CRegistryScript::Type::String, key->m_default.m_type);
        EXPECT_EQ(s.value, key->m_default.m_text);
    }
}
