// The registry script in Dromlet.dll, parsed the way the registrar reads it,
// and the keys it writes and removes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/resources/resourcebytes.h"

namespace {

// One key of a registrar script: `[NoRemove|ForceRemove|Delete] [val] name
// [= type value] [{ subkeys }]`.
struct ScriptKey {
    std::string flag;  // NoRemove, ForceRemove, Delete or empty
    std::string name;
    bool isValue = false;  // `val`: a named value, not a subkey
    // `= type value` was given: the subkey's default value, or the named
    // value's data.
    bool hasDefault = false;
    std::string type, value;
    std::vector<ScriptKey> keys;  // those inside its braces

    const ScriptKey* Child(const std::string& wanted) const {
        for (const ScriptKey& k : keys)
            if (_stricmp(k.name.c_str(), wanted.c_str()) == 0) return &k;
        return nullptr;
    }
};

class ScriptParser {
public:
    explicit ScriptParser(std::string text) : m_text(std::move(text)) {}

    // Fills `root` with the root keys (HKCR and the like) and everything
    // below them; on failure, says what and where in `error`.
    bool Parse(ScriptKey& root, std::string& error) {
        if (!ParseKeys(root, false)) {
            error = m_error + " near offset " + std::to_string(m_pos);
            return false;
        }
        return true;
    }

private:
    enum Kind { kEnd, kWord, kQuoted, kOpen, kClose, kEquals };

    // Tokens are separated by white space, as the registrar reads them: a
    // braced CLSID is a name, only a lone brace opens or closes a block.
    // A quoted token may hold '' for a quote.
    Kind Next(std::string& token) {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        token.clear();
        if (m_pos >= m_text.size()) return kEnd;
        if (m_text[m_pos] == '\'') {
            for (++m_pos; m_pos < m_text.size(); ++m_pos) {
                if (m_text[m_pos] == '\'') {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\'') {
                        token += '\'';
                        ++m_pos;
                        continue;
                    }
                    ++m_pos;
                    return kQuoted;
                }
                token += m_text[m_pos];
            }
            m_error = "unterminated quote";
            return kEnd;
        }
        while (m_pos < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            token += m_text[m_pos++];
        if (token == "{") return kOpen;
        if (token == "}") return kClose;
        if (token == "=") return kEquals;
        return kWord;
    }

    Kind Peek() {
        size_t saved = m_pos;
        std::string ignored;
        Kind kind = Next(ignored);
        m_pos = saved;
        return kind;
    }

    // Keeps the first error, which is nearest its cause.
    bool Fail(const char* what) {
        if (m_error.empty()) m_error = what;
        return false;
    }

    // The keys up to the closing brace, or to the end of the script at the top.
    bool ParseKeys(ScriptKey& parent, bool inBraces) {
        for (;;) {
            std::string token;
            Kind kind = Next(token);
            if (kind == kEnd) return inBraces ? Fail("missing }") : m_error.empty();
            if (kind == kClose) return inBraces ? true : Fail("unmatched }");
            if (kind != kWord && kind != kQuoted) return Fail("expected a key name");
            ScriptKey key;
            if (kind == kWord && (token == "NoRemove" || token == "ForceRemove" || token == "Delete")) {
                key.flag = token;
                kind = Next(token);
            }
            if (kind == kWord && token == "val") {
                key.isValue = true;
                kind = Next(token);
            }
            if (kind != kWord && kind != kQuoted) return Fail("expected a key name");
            key.name = token;
            if (Peek() == kEquals) {
                Next(token);
                if (Next(key.type) != kWord) return Fail("expected a value type");
                Kind valueKind = Next(key.value);
                if (valueKind != kQuoted && valueKind != kWord) return Fail("expected a value");
                key.hasDefault = true;
            }
            if (Peek() == kOpen) {
                Next(token);
                if (!ParseKeys(key, true)) return false;
            }
            parent.keys.push_back(std::move(key));
        }
    }

    std::string m_text;
    size_t m_pos = 0;
    std::string m_error;
};

using RegistryScript = DromletDll;

}  // namespace

TEST_F(RegistryScript, RegistersTheClassAndRemovesOnlyIt) {
    std::vector<BYTE> bytes = ResourceBytes(m_dll, L"REGISTRY", IDR_PLUGIN);
    ASSERT_FALSE(bytes.empty()) << "no REGISTRY resource " << IDR_PLUGIN;
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(std::string::npos, text.find('\0')) << "the script is not plain text";

    ScriptKey root;
    std::string error;
    ASSERT_TRUE(ScriptParser(text).Parse(root, error)) << error;

    // Only HKCR\CLSID is touched, and CLSID itself is never removed.
    ASSERT_EQ(1u, root.keys.size());
    EXPECT_EQ("HKCR", root.keys[0].name);
    ASSERT_EQ(1u, root.keys[0].keys.size());
    const ScriptKey& clsidRoot = root.keys[0].keys[0];
    EXPECT_EQ("CLSID", clsidRoot.name);
    EXPECT_EQ("NoRemove", clsidRoot.flag);
    EXPECT_FALSE(clsidRoot.hasDefault);

    // Our class: rewritten whole on every registration.
    ASSERT_EQ(1u, clsidRoot.keys.size());
    const ScriptKey& clsid = clsidRoot.keys[0];
    EXPECT_EQ(0, _stricmp("{BEDA5344-F34E-4B27-B8A1-3E193FD92051}", clsid.name.c_str())) << clsid.name;
    EXPECT_EQ("ForceRemove", clsid.flag);
    EXPECT_FALSE(clsid.isValue);
    ASSERT_TRUE(clsid.hasDefault);
    EXPECT_EQ("s", clsid.type);
    EXPECT_EQ("Dromlet", clsid.value);

    const struct {
        const char* key;
        const char* value;
    } subkeys[] = {
        {"InprocServer32", "%MODULE%"},
        {"Description", "Share links, pictures and much more with your chat friends."},
    };
    EXPECT_EQ(std::size(subkeys), clsid.keys.size());
    for (const auto& s : subkeys) {
        SCOPED_TRACE(s.key);
        const ScriptKey* key = clsid.Child(s.key);
        ASSERT_NE(nullptr, key);
        EXPECT_EQ(s.key, key->name);
        EXPECT_FALSE(key->isValue) << "a subkey with a default value, not a named value";
        EXPECT_EQ("", key->flag);
        ASSERT_TRUE(key->hasDefault);
        EXPECT_EQ("s", key->type);
        EXPECT_EQ(s.value, key->value);
    }
}
