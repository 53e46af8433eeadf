// CRegistryScript: the parser of registrar scripts. It turns the text of a
// script into a tree of keys and values, with every %NAME% already replaced,
// and touches nothing else; CRegObject (registrar.h) applies the tree to the
// registry. Free of windows.h so it can be built natively for fuzzing.
//
// Supported syntax (tokens are separated by white space; a token that is
// exactly "{", "}" or "=" is punctuation, so "{BEDA...}" is a name):
//
//   script  := { root "{" keys "}" }
//   root    := HKCR | HKEY_CLASSES_ROOT | HKCU | HKEY_CURRENT_USER
//            | HKLM | HKEY_LOCAL_MACHINE
//   keys    := { key | value }
//   key     := [ NoRemove | ForceRemove ] name [ "=" data ] [ "{" keys "}" ]
//   value   := val name "=" data            (a named value of the enclosing key)
//   data    := s quoted                      REG_SZ
//            | e quoted                      REG_EXPAND_SZ
//            | d number                      REG_DWORD, decimal or 0x hex,
//                                            bare or quoted
//   name    := word | quoted
//
// - quoted: 'text', where '' stands for one quote; it may span lines.
// - word: any run of characters other than white space, "'" and "="
//   that neither starts with "}" nor ends with "{" (braces stand alone).
// - Keywords (roots, NoRemove, ForceRemove, val, the data letters) are
//   matched without regard to case and only as bare words: 'val' is a name.
// - %NAME% in a name or a value is replaced by the caller's text for NAME
//   (names matched without regard to ASCII case); %% is one percent sign.
//   Replaced text is taken literally: a quote or brace in it is just text.
// - Key names must not be empty or contain a backslash (each level of a
//   path is its own key, so that removal rules apply to it); value names
//   must not be empty (the default value is written with `key = data`).
// - Keys nest at most kMaxDepth levels, the root's braces included.
// - Refused: any other keyword (Delete among them), other data types, flags
//   on roots or values, values directly under a root, unbalanced braces, an
//   unterminated quote or %NAME%, an unknown NAME, and NUL characters.
//
// Removal rules, carried out by the registrar at unregistration:
// ForceRemove keys are removed with everything below them (and also before
// they are written at registration); NoRemove keys stay, with their default
// value, while what the script lists below them is processed; a plain key
// loses its default value (when the script sets one) and its listed values,
// and is removed when it then holds no subkeys and no values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CRegistryScript {
public:
    enum class Root { ClassesRoot, CurrentUser, LocalMachine };
    enum class Rule { Plain, NoRemove, ForceRemove };
    enum class Type { String, ExpandString, Dword };

    struct Data {
        Type m_type = Type::String;
        std::wstring m_text;      // String and ExpandString
        uint32_t m_number = 0;    // Dword
    };

    struct Value {
        std::wstring m_name;
        Data m_data;
    };

    struct Key {
        std::wstring m_name;
        Rule m_rule = Rule::Plain;
        bool m_hasDefault = false;
        Data m_default;
        std::vector<Value> m_values;
        std::vector<Key> m_subkeys;
    };

    struct RootKey {
        Root m_root = Root::ClassesRoot;
        std::vector<Key> m_subkeys;
    };

    // Name and text of each %NAME% replacement.
    using Replacements = std::vector<std::pair<std::wstring, std::wstring>>;

    static constexpr int kMaxDepth = 32;

    // Whether two replacement names are the same name (ASCII case ignored).
    static bool SameName(const std::wstring& a, const std::wstring& b) noexcept;

    // Parses the whole of text[0, length); text need not be NUL-terminated.
    // On failure the tree is left empty and Error/ErrorOffset say why and
    // where. Raises std::bad_alloc when memory runs out.
    bool Parse(const wchar_t* text, size_t length, const Replacements& replacements);

    const std::vector<RootKey>& Roots() const noexcept { return m_roots; }
    const std::wstring& Error() const noexcept { return m_error; }
    size_t ErrorOffset() const noexcept { return m_errorOffset; }

private:
    enum class Kind { End, Word, Quoted, Open, Close, Equals };
    struct Token {
        Kind m_kind = Kind::End;
        std::wstring m_text;   // a word as written; a quoted text unescaped
        size_t m_offset = 0;
    };

    bool Next(Token& token);
    bool PeekIs(Kind kind, size_t* offset = nullptr);
    bool ParseKeys(std::vector<Key>& keys, std::vector<Value>* values, int depth);
    bool ParseKeyOrValue(Token& first, std::vector<Key>& keys, std::vector<Value>* values, int depth);
    bool ParseData(Data& data);
    bool ParseName(const Token& token, std::wstring& name);
    bool Expand(const Token& token, std::wstring& out);
    bool Fail(size_t offset, const wchar_t* message, const std::wstring& detail = std::wstring());

    const wchar_t* m_text = nullptr;
    size_t m_length = 0;
    size_t m_pos = 0;
    const Replacements* m_replacements = nullptr;
    std::vector<RootKey> m_roots;
    std::wstring m_error;
    size_t m_errorOffset = 0;
};
