#include "classlib/registryscript.h"

namespace {

bool IsSpace(wchar_t ch) noexcept {
    return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n' || ch == L'\v' || ch == L'\f';
}

wchar_t AsciiLower(wchar_t ch) noexcept {
    return (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
}

bool SameText(const std::wstring& a, const wchar_t* b) noexcept {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return i == a.size() && !b[i];
}

bool IsFlagWord(const std::wstring& word) noexcept {
    return SameText(word, L"NoRemove") || SameText(word, L"ForceRemove") || SameText(word, L"val");
}

// Keywords of the conventional syntax that this registrar does not carry out.
bool IsUnsupportedKeyword(const std::wstring& word) noexcept {
    return SameText(word, L"Delete");
}

bool RootFromWord(const std::wstring& word, CRegistryScript::Root& root) noexcept {
    if (SameText(word, L"HKCR") || SameText(word, L"HKEY_CLASSES_ROOT"))
        root = CRegistryScript::Root::ClassesRoot;
    else if (SameText(word, L"HKCU") || SameText(word, L"HKEY_CURRENT_USER"))
        root = CRegistryScript::Root::CurrentUser;
    else if (SameText(word, L"HKLM") || SameText(word, L"HKEY_LOCAL_MACHINE"))
        root = CRegistryScript::Root::LocalMachine;
    else
        return false;
    return true;
}

// Decimal or 0x hexadecimal, 32 bits, nothing else.
bool ParseNumber(const std::wstring& text, uint32_t& number) noexcept {
    uint64_t value = 0;
    size_t i = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        i = 2;
    }
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i) {
        wchar_t ch = AsciiLower(text[i]);
        unsigned digit;
        if (ch >= L'0' && ch <= L'9')
            digit = static_cast<unsigned>(ch - L'0');
        else if (base == 16 && ch >= L'a' && ch <= L'f')
            digit = static_cast<unsigned>(ch - L'a' + 10);
        else
            return false;
        value = value * base + digit;
        if (value > 0xFFFFFFFFu) return false;
    }
    number = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

bool CRegistryScript::SameName(const std::wstring& a, const std::wstring& b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool CRegistryScript::Parse(const wchar_t* text, size_t length, const Replacements& replacements) {
    m_text = text;
    m_length = text ? length : 0;
    m_pos = 0;
    m_replacements = &replacements;
    m_roots.clear();
    m_error.clear();
    m_errorOffset = 0;

    bool ok = true;
    for (;;) {
        Token token;
        if (!Next(token)) {
            ok = false;
            break;
        }
        if (token.m_kind == Kind::End) break;
        RootKey root;
        if (token.m_kind != Kind::Word || !RootFromWord(token.m_text, root.m_root)) {
            ok = Fail(token.m_offset, L"expected a root key (HKCR, HKCU or HKLM), found ", token.m_text);
            break;
        }
        Token open;
        if (!Next(open)) {
            ok = false;
            break;
        }
        if (open.m_kind != Kind::Open) {
            ok = Fail(open.m_offset, L"expected { after the root key");
            break;
        }
        if (!ParseKeys(root.m_subkeys, nullptr, 1)) {
            ok = false;
            break;
        }
        m_roots.push_back(std::move(root));
    }
    if (!ok) m_roots.clear();
    m_text = nullptr;
    m_replacements = nullptr;
    return ok;
}

// Reads the next token; false (with the error set) for text that cannot be a
// token. Every read checks m_pos against m_length.
bool CRegistryScript::Next(Token& token) {
    while (m_pos < m_length && IsSpace(m_text[m_pos])) ++m_pos;
    token.m_text.clear();
    token.m_offset = m_pos;
    if (m_pos >= m_length) {
        token.m_kind = Kind::End;
        return true;
    }
    if (m_text[m_pos] == L'\'') {
        for (++m_pos; m_pos < m_length; ++m_pos) {
            wchar_t ch = m_text[m_pos];
            if (ch == L'\'') {
                if (m_pos + 1 < m_length && m_text[m_pos + 1] == L'\'') {
                    token.m_text += L'\'';
                    ++m_pos;
                    continue;
                }
                ++m_pos;
                token.m_kind = Kind::Quoted;
                return true;
            }
            if (ch == L'\0') return Fail(m_pos, L"NUL character in the script");
            token.m_text += ch;
        }
        return Fail(token.m_offset, L"unterminated quoted text");
    }
    while (m_pos < m_length && !IsSpace(m_text[m_pos])) {
        wchar_t ch = m_text[m_pos];
        if (ch == L'\0') return Fail(m_pos, L"NUL character in the script");
        if (ch == L'\'' || ch == L'=') {
            bool loneEquals = ch == L'=' && token.m_text.empty() && (m_pos + 1 >= m_length || IsSpace(m_text[m_pos + 1]));
            if (!loneEquals) return Fail(m_pos, L"quote or = inside a word; separate it with white space or quote the name");
        }
        token.m_text += ch;
        ++m_pos;
    }
    if (token.m_text == L"{")
        token.m_kind = Kind::Open;
    else if (token.m_text == L"}")
        token.m_kind = Kind::Close;
    else if (token.m_text == L"=")
        token.m_kind = Kind::Equals;
    else if (token.m_text.front() == L'}' || token.m_text.back() == L'{')
        return Fail(token.m_offset, L"a brace must be separated by white space: ", token.m_text);
    else
        token.m_kind = Kind::Word;
    return true;
}

bool CRegistryScript::PeekIs(Kind kind, size_t* offset) {
    size_t saved = m_pos;
    Token token;
    bool is = Next(token) && token.m_kind == kind;
    if (offset) *offset = token.m_offset;
    m_pos = saved;
    m_error.clear();  // a bad token is reported again when it is read for real
    return is;
}

// The body of a block after its "{", up to and including its "}". values is
// NULL in a root's block, where named values are not allowed.
bool CRegistryScript::ParseKeys(std::vector<Key>& keys, std::vector<Value>* values, int depth) {
    if (depth > kMaxDepth) return Fail(m_pos, L"keys nested too deeply");
    for (;;) {
        Token token;
        if (!Next(token)) return false;
        if (token.m_kind == Kind::Close) return true;
        if (token.m_kind == Kind::End) return Fail(token.m_offset, L"missing }");
        if (!ParseKeyOrValue(token, keys, values, depth)) return false;
    }
}

bool CRegistryScript::ParseKeyOrValue(Token& first, std::vector<Key>& keys, std::vector<Value>* values, int depth) {
    Key key;
    if (first.m_kind == Kind::Word && IsUnsupportedKeyword(first.m_text))
        return Fail(first.m_offset, L"unsupported keyword ", first.m_text);

    if (first.m_kind == Kind::Word && SameText(first.m_text, L"val")) {
        if (!values) return Fail(first.m_offset, L"a named value cannot sit directly under a root key");
        Token nameToken;
        if (!Next(nameToken)) return false;
        if (nameToken.m_kind == Kind::Word && IsFlagWord(nameToken.m_text))
            return Fail(nameToken.m_offset, L"a named value takes no flags");
        Value value;
        if (!ParseName(nameToken, value.m_name)) return false;
        Token equals;
        if (!Next(equals)) return false;
        if (equals.m_kind != Kind::Equals) return Fail(equals.m_offset, L"expected = and data after the value name");
        if (!ParseData(value.m_data)) return false;
        size_t brace = 0;
        if (PeekIs(Kind::Open, &brace)) return Fail(brace, L"a named value has no subkeys");
        values->push_back(std::move(value));
        return true;
    }

    Token nameToken = std::move(first);
    if (nameToken.m_kind == Kind::Word && (SameText(nameToken.m_text, L"NoRemove") || SameText(nameToken.m_text, L"ForceRemove"))) {
        key.m_rule = SameText(nameToken.m_text, L"NoRemove") ? Rule::NoRemove : Rule::ForceRemove;
        if (!Next(nameToken)) return false;
        if (nameToken.m_kind == Kind::Word && IsFlagWord(nameToken.m_text))
            return Fail(nameToken.m_offset, L"misplaced keyword ", nameToken.m_text);
    }
    if (nameToken.m_kind == Kind::Word && IsUnsupportedKeyword(nameToken.m_text))
        return Fail(nameToken.m_offset, L"unsupported keyword ", nameToken.m_text);
    if (!ParseName(nameToken, key.m_name)) return false;
    if (key.m_name.find(L'\\') != std::wstring::npos)
        return Fail(nameToken.m_offset, L"a key name cannot hold a backslash: ", key.m_name);

    if (PeekIs(Kind::Equals)) {
        Token equals;
        Next(equals);
        if (!ParseData(key.m_default)) return false;
        key.m_hasDefault = true;
    }
    if (PeekIs(Kind::Open)) {
        Token open;
        Next(open);
        if (!ParseKeys(key.m_subkeys, &key.m_values, depth + 1)) return false;
    }
    keys.push_back(std::move(key));
    return true;
}

// A name: a word or a quoted text, replacements applied, never empty.
bool CRegistryScript::ParseName(const Token& token, std::wstring& name) {
    if (token.m_kind == Kind::End) return Fail(token.m_offset, L"expected a name, found the end of the script");
    if (token.m_kind != Kind::Word && token.m_kind != Kind::Quoted)
        return Fail(token.m_offset, L"expected a name, found ", token.m_text);
    if (!Expand(token, name)) return false;
    if (name.empty()) return Fail(token.m_offset, L"empty name");
    return true;
}

// The type letter and its value, after "=".
bool CRegistryScript::ParseData(Data& data) {
    Token type;
    if (!Next(type)) return false;
    if (type.m_kind != Kind::Word) return Fail(type.m_offset, L"expected a data type (s, e or d) after =");
    if (SameText(type.m_text, L"s"))
        data.m_type = Type::String;
    else if (SameText(type.m_text, L"e"))
        data.m_type = Type::ExpandString;
    else if (SameText(type.m_text, L"d"))
        data.m_type = Type::Dword;
    else
        return Fail(type.m_offset, L"unsupported data type ", type.m_text);

    Token value;
    if (!Next(value)) return false;
    if (data.m_type == Type::Dword) {
        if (value.m_kind != Kind::Word && value.m_kind != Kind::Quoted)
            return Fail(value.m_offset, L"expected a number after d");
        std::wstring digits;
        if (!Expand(value, digits)) return false;
        if (!ParseNumber(digits, data.m_number)) return Fail(value.m_offset, L"not a 32-bit number: ", digits);
        return true;
    }
    if (value.m_kind != Kind::Quoted) return Fail(value.m_offset, L"expected quoted text after the data type");
    return Expand(value, data.m_text);
}

// Replaces %NAME% and %% in a token's text.
bool CRegistryScript::Expand(const Token& token, std::wstring& out) {
    out.clear();
    const std::wstring& in = token.m_text;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != L'%') {
            out += in[i];
            continue;
        }
        size_t close = in.find(L'%', i + 1);
        if (close == std::wstring::npos) return Fail(token.m_offset, L"unterminated %NAME% in ", in);
        std::wstring name = in.substr(i + 1, close - i - 1);
        if (name.empty()) {
            out += L'%';
        } else {
            const std::wstring* found = nullptr;
            for (const auto& replacement : *m_replacements)
                if (SameName(replacement.first, name)) {
                    found = &replacement.second;
                    break;
                }
            if (!found) return Fail(token.m_offset, L"unknown replacement %", name + L"%");
            out += *found;
        }
        i = close;
    }
    return true;
}

bool CRegistryScript::Fail(size_t offset, const wchar_t* message, const std::wstring& detail) {
    if (m_error.empty()) {
        m_error = message;
        m_error += detail;
        m_errorOffset = offset;
    }
    return false;
}
