#include "classlib/registryscript.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "classlib/registrar.h"
#include "resources/resource.h"

namespace {

using Script = CRegistryScript;

bool ParseText(Script& script, const std::wstring& text, const Script::Replacements& replacements = {}) {
    return script.Parse(text.data(), text.size(), replacements);
}

TEST(CRegistryScript, BuildsTheTreeWithRulesValuesAndDefaults) {
    Script script;
    ASSERT_TRUE(ParseText(script,
        L"HKCU\r\n{\n"
        L"\tNoRemove Software\n\t{\n"
        L"\t\tForceRemove {0E5B0000-0000-0000-0000-000000000001} = s 'Thing'\n"
        L"\t\t{\n"
        L"\t\t\tval Count = d 0x1F\n"
        L"\t\t\tval Path = e '%%SystemRoot%%\\x'\n"
        L"\t\t\tPlain\n"
        L"\t\t\tNumber = d '42'\n"
        L"\t\t}\n"
        L"\t}\n"
        L"}\n"
        L"hkey_classes_root { noremove CLSID }"))
        << script.Error().c_str();

    ASSERT_EQ(2u, script.Roots().size());
    const Script::RootKey& user = script.Roots()[0];
    EXPECT_EQ(Script::Root::CurrentUser, user.m_root);
    ASSERT_EQ(1u, user.m_subkeys.size());
    const Script::Key& software = user.m_subkeys[0];
    EXPECT_EQ(L"Software", software.m_name);
    EXPECT_EQ(Script::Rule::NoRemove, software.m_rule);
    EXPECT_FALSE(software.m_hasDefault);
    ASSERT_EQ(1u, software.m_subkeys.size());

    const Script::Key& thing = software.m_subkeys[0];
    EXPECT_EQ(L"{0E5B0000-0000-0000-0000-000000000001}", thing.m_name);
    EXPECT_EQ(Script::Rule::ForceRemove, thing.m_rule);
    ASSERT_TRUE(thing.m_hasDefault);
    EXPECT_EQ(Script::Type::String, thing.m_default.m_type);
    EXPECT_EQ(L"Thing", thing.m_default.m_text);

    ASSERT_EQ(2u, thing.m_values.size());
    EXPECT_EQ(L"Count", thing.m_values[0].m_name);
    EXPECT_EQ(Script::Type::Dword, thing.m_values[0].m_data.m_type);
    EXPECT_EQ(0x1Fu, thing.m_values[0].m_data.m_number);
    EXPECT_EQ(L"Path", thing.m_values[1].m_name);
    EXPECT_EQ(Script::Type::ExpandString, thing.m_values[1].m_data.m_type);
    EXPECT_EQ(L"%SystemRoot%\\x", thing.m_values[1].m_data.m_text);

    ASSERT_EQ(2u, thing.m_subkeys.size());
    EXPECT_EQ(L"Plain", thing.m_subkeys[0].m_name);
    EXPECT_EQ(Script::Rule::Plain, thing.m_subkeys[0].m_rule);
    EXPECT_FALSE(thing.m_subkeys[0].m_hasDefault);
    EXPECT_TRUE(thing.m_subkeys[0].m_subkeys.empty());
    EXPECT_EQ(42u, thing.m_subkeys[1].m_default.m_number);

    const Script::RootKey& classes = script.Roots()[1];
    EXPECT_EQ(Script::Root::ClassesRoot, classes.m_root);
    ASSERT_EQ(1u, classes.m_subkeys.size());
    EXPECT_EQ(Script::Rule::NoRemove, classes.m_subkeys[0].m_rule);
}

TEST(CRegistryScript, QuotesAndReplacementsAreTakenLiterally) {
    // Replaced text is never parsed again: a path with quotes, braces or a
    // percent sign arrives whole.
    Script::Replacements replacements = {{L"MODULE", L"C:\\Bob's {dir}\\100%\\x.dll"}, {L"Name", L"Key"}};
    Script script;
    ASSERT_TRUE(ParseText(script,
        L"HKCU { %name%Sub = s '%Module%' { val 'It''s' = s '''50%% off''' } 'with space' = s '' }",
        replacements))
        << script.Error().c_str();
    const Script::Key& key = script.Roots()[0].m_subkeys[0];
    EXPECT_EQ(L"KeySub", key.m_name);
    EXPECT_EQ(L"C:\\Bob's {dir}\\100%\\x.dll", key.m_default.m_text);
    ASSERT_EQ(1u, key.m_values.size());
    EXPECT_EQ(L"It's", key.m_values[0].m_name);
    EXPECT_EQ(L"'50% off'", key.m_values[0].m_data.m_text);
    const Script::Key& spaced = script.Roots()[0].m_subkeys[1];
    EXPECT_EQ(L"with space", spaced.m_name);
    EXPECT_TRUE(spaced.m_hasDefault);
    EXPECT_EQ(L"", spaced.m_default.m_text);

    // Keywords count only as bare words.
    ASSERT_TRUE(ParseText(script, L"HKCU { 'val' 'NoRemove' = s 'x' }"));
    ASSERT_EQ(2u, script.Roots()[0].m_subkeys.size());
    EXPECT_EQ(L"val", script.Roots()[0].m_subkeys[0].m_name);
    EXPECT_EQ(L"NoRemove", script.Roots()[0].m_subkeys[1].m_name);
    EXPECT_EQ(Script::Rule::Plain, script.Roots()[0].m_subkeys[1].m_rule);

    EXPECT_TRUE(ParseText(script, L""));
    EXPECT_TRUE(script.Roots().empty());
}

TEST(CRegistryScript, RefusesWhatItDoesNotSupport) {
    const struct {
        const wchar_t* script;
        size_t offset;  // where the fault is reported
    } cases[] = {
        {L"HKCR { Delete Foo }", 7},
        {L"HKCR { NoRemove Delete Foo }", 16},
        {L"HKU { Foo }", 0},
        {L"NoRemove HKCR { Foo }", 0},
        {L"HKCR Foo", 5},
        {L"HKCR { Foo = b '00' }", 13},
        {L"HKCR { Foo = s bare }", 15},
        {L"HKCR { Foo = }", 13},
        {L"HKCR { Foo = s }", 15},
        {L"HKCR { Foo = d 4294967296 }", 15},
        {L"HKCR { Foo = d 12ab }", 15},
        {L"HKCR { Foo = d 0x }", 15},
        {L"HKCR { Foo { Bar }", 18},
        {L"HKCR { Foo }}", 11},
        {L"HKCR { Foo{ }", 7},
        {L"HKCR { Foo } }", 13},
        {L"HKCR { Foo = s 'open }", 15},
        {L"HKCR { Foo = s '%UNKNOWN%' }", 15},
        {L"HKCR { Foo = s '%MODULE' }", 15},
        {L"HKCR { val Foo = s 'x' }", 7},
        {L"HKCR { Foo { val Bar } }", 21},
        {L"HKCR { Foo { val Bar = s 'x' { } } }", 29},
        {L"HKCR { Foo { ForceRemove val Bar = s 'x' } }", 25},
        {L"HKCR { Foo { val NoRemove Bar = s 'x' } }", 17},
        {L"HKCR { Foo { val '' = s 'x' } }", 17},
        {L"HKCR { NoRemove ForceRemove Foo }", 16},
        {L"HKCR { '' }", 7},
        {L"HKCR { Foo\\Bar }", 7},
        {L"HKCR { %MODULE% }", 7},  // the replacement holds backslashes
        {L"HKCR { Foo=s 'x' }", 10},
        {L"HKCR { Bob's }", 10},
        {L"HKCR { Foo == s 'x' }", 11},
    };
    Script::Replacements replacements = {{L"MODULE", L"C:\\x.dll"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "script: " << std::wstring(c.script).c_str());
        Script script;
        EXPECT_FALSE(ParseText(script, c.script, replacements));
        EXPECT_TRUE(script.Roots().empty());
        EXPECT_FALSE(script.Error().empty());
        EXPECT_EQ(c.offset, script.ErrorOffset()) << std::wstring(script.Error()).c_str();
    }

    // A NUL inside the text, quoted or not, is refused rather than cutting a name short.
    const std::pair<std::wstring, size_t> nuls[] = {{std::wstring(L"HKCR { Fo\0o }", 13), 9},
                                                    {std::wstring(L"HKCR { 'Fo\0o' }", 15), 10}};
    for (const auto& nul : nuls) {
        Script script;
        EXPECT_FALSE(ParseText(script, nul.first));
        EXPECT_EQ(nul.second, script.ErrorOffset()) << std::wstring(script.Error()).c_str();
    }
}

TEST(CRegistryScript, NestingIsBoundedAndTruncatedTextIsSafe) {
    auto nested = [](int levels) {
        std::wstring text = L"HKCU";
        for (int i = 0; i < levels; ++i) text += L" { K";
        for (int i = 0; i < levels; ++i) text += L" }";
        return text;
    };
    Script script;
    // The root's block is the first level, so kMaxDepth blocks in all.
    EXPECT_TRUE(ParseText(script, nested(Script::kMaxDepth))) << script.Error().c_str();
    EXPECT_FALSE(ParseText(script, nested(Script::kMaxDepth + 1)));
    EXPECT_EQ(L"keys nested too deeply", script.Error());
    EXPECT_FALSE(ParseText(script, nested(100000)));

    // Every prefix of a script ends cleanly; each is parsed from a buffer of
    // exactly its length, with no terminator to stop a reader that overruns.
    const std::wstring full =
        L"HKCR { NoRemove CLSID { ForceRemove {X} = s 'It''s' { val N = d 7 InprocServer32 = s '%M%' } } }";
    Script::Replacements replacements = {{L"M", L"m.dll"}};
    for (size_t length = 0; length < full.size(); ++length) {
        std::unique_ptr<wchar_t[]> exact(new wchar_t[length ? length : 1]);
        full.copy(exact.get(), length);
        bool ok = script.Parse(exact.get(), length, replacements);
        EXPECT_EQ(length == 0, ok) << "length " << length;
    }
    EXPECT_TRUE(ParseText(script, full, replacements)) << script.Error().c_str();
}

// The module's own registry script, read from this program's resources.
TEST(CRegistryScript, ParsesTheModuleScript) {
    std::wstring text;
    ASSERT_EQ(S_OK, CRegObject::LoadScript(GetModuleHandleW(nullptr), IDR_PLUGIN, L"REGISTRY", text));
    Script script;
    ASSERT_TRUE(ParseText(script, text, {{L"MODULE", L"C:\\Plugins\\Dromlet.dll"}})) << script.Error().c_str();

    ASSERT_EQ(1u, script.Roots().size());
    EXPECT_EQ(Script::Root::ClassesRoot, script.Roots()[0].m_root);
    ASSERT_EQ(1u, script.Roots()[0].m_subkeys.size());
    const Script::Key& clsidRoot = script.Roots()[0].m_subkeys[0];
    EXPECT_EQ(L"CLSID", clsidRoot.m_name);
    EXPECT_EQ(Script::Rule::NoRemove, clsidRoot.m_rule);
    EXPECT_FALSE(clsidRoot.m_hasDefault);
    ASSERT_EQ(1u, clsidRoot.m_subkeys.size());

    const Script::Key& clsid = clsidRoot.m_subkeys[0];
    EXPECT_EQ(L"{BEDA5344-F34E-4B27-B8A1-3E193FD92051}", clsid.m_name);
    EXPECT_EQ(Script::Rule::ForceRemove, clsid.m_rule);
    EXPECT_EQ(L"Dromlet", clsid.m_default.m_text);
    EXPECT_TRUE(clsid.m_values.empty());
    ASSERT_EQ(2u, clsid.m_subkeys.size());
    EXPECT_EQ(L"InprocServer32", clsid.m_subkeys[0].m_name);
    EXPECT_EQ(L"C:\\Plugins\\Dromlet.dll", clsid.m_subkeys[0].m_default.m_text);
    EXPECT_TRUE(clsid.m_subkeys[0].m_values.empty()) << "no ThreadingModel value";
    EXPECT_EQ(L"Description", clsid.m_subkeys[1].m_name);
    EXPECT_EQ(L"Share links, pictures and much more with your chat friends.", clsid.m_subkeys[1].m_default.m_text);
    for (const Script::Key& key : clsid.m_subkeys) {
        EXPECT_EQ(Script::Rule::Plain, key.m_rule);
        EXPECT_EQ(Script::Type::String, key.m_default.m_type);
        EXPECT_TRUE(key.m_subkeys.empty());
    }
}

}  // namespace
