// CRegistryScript::Parse on anything. A refusal leaves no tree and says
// why and where; a tree that parses holds only what the rules allow, and
// printed back as a script (every name and text quoted, every % doubled)
// parses to the same tree.
//
// The input's bytes are characters U+0000..U+00FF, so seeds are plain
// text; 0xFF and the two bytes after it (big-endian) are any one UTF-16
// unit, as a script in the module's resources holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "classlib/registryscript.h"

namespace {

using Script = CRegistryScript;

void Check(bool condition) {
    if (!condition) std::abort();
}

std::wstring Characters(const uint8_t* data, size_t size) {
    std::wstring text;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 2 < size) {
            text += static_cast<wchar_t>(data[i + 1] << 8 | data[i + 2]);
            i += 2;
        } else {
            text += static_cast<wchar_t>(data[i]);
        }
    }
    return text;
}

const Script::Replacements& TheReplacements() {
    static const Script::Replacements replacements = {
        {L"MODULE", L"C:\\Program Files\\Dromlet\\Dromlet.dll"},
        {L"CLSID", L"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"},
        {L"Tricky", L"it's } { = %MODULE% '"},
        {L"Empty", L""},
    };
    return replacements;
}

void Quote(const std::wstring& text, std::wstring& out) {
    out += L'\'';
    for (wchar_t ch : text) {
        if (ch == L'\'') out += L"''";
        else if (ch == L'%') out += L"%%";
        else out += ch;
    }
    out += L'\'';
}

void PrintData(const Script::Data& data, std::wstring& out) {
    switch (data.m_type) {
    case Script::Type::String:
        out += L" s ";
        Quote(data.m_text, out);
        break;
    case Script::Type::ExpandString:
        out += L" e ";
        Quote(data.m_text, out);
        break;
    case Script::Type::Dword:
        out += L" d " + std::to_wstring(data.m_number);
        break;
    }
}

void PrintKey(const Script::Key& key, std::wstring& out) {
    if (key.m_rule == Script::Rule::NoRemove) out += L"NoRemove ";
    if (key.m_rule == Script::Rule::ForceRemove) out += L"ForceRemove ";
    Quote(key.m_name, out);
    if (key.m_hasDefault) {
        out += L" =";
        PrintData(key.m_default, out);
    }
    if (key.m_values.empty() && key.m_subkeys.empty()) {
        out += L'\n';
        return;  // a block, even empty, would count towards the depth
    }
    out += L"\n{\n";
    for (const Script::Value& value : key.m_values) {
        out += L"val ";
        Quote(value.m_name, out);
        out += L" =";
        PrintData(value.m_data, out);
        out += L'\n';
    }
    for (const Script::Key& subkey : key.m_subkeys) PrintKey(subkey, out);
    out += L"}\n";
}

std::wstring Print(const std::vector<Script::RootKey>& roots) {
    std::wstring out;
    for (const Script::RootKey& root : roots) {
        out += root.m_root == Script::Root::ClassesRoot   ? L"HKCR\n{\n"
               : root.m_root == Script::Root::CurrentUser ? L"HKCU\n{\n"
                                                          : L"HKLM\n{\n";
        for (const Script::Key& key : root.m_subkeys) PrintKey(key, out);
        out += L"}\n";
    }
    return out;
}

bool SameData(const Script::Data& a, const Script::Data& b) {
    if (a.m_type != b.m_type) return false;
    return a.m_type == Script::Type::Dword ? a.m_number == b.m_number : a.m_text == b.m_text;
}

bool SameKeys(const std::vector<Script::Key>& a, const std::vector<Script::Key>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Script::Key& x = a[i];
        const Script::Key& y = b[i];
        if (x.m_name != y.m_name || x.m_rule != y.m_rule || x.m_hasDefault != y.m_hasDefault) return false;
        if (x.m_hasDefault && !SameData(x.m_default, y.m_default)) return false;
        if (x.m_values.size() != y.m_values.size()) return false;
        for (size_t v = 0; v < x.m_values.size(); ++v)
            if (x.m_values[v].m_name != y.m_values[v].m_name || !SameData(x.m_values[v].m_data, y.m_values[v].m_data))
                return false;
        if (!SameKeys(x.m_subkeys, y.m_subkeys)) return false;
    }
    return true;
}

bool SameTree(const std::vector<Script::RootKey>& a, const std::vector<Script::RootKey>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].m_root != b[i].m_root || !SameKeys(a[i].m_subkeys, b[i].m_subkeys)) return false;
    return true;
}

bool NoNul(const std::wstring& text) { return text.find(L'\0') == std::wstring::npos; }

// What the rules allow of a key and everything below it; `depth` counts
// the blocks its own block would be nested in, the root's included.
void CheckKey(const Script::Key& key, int depth) {
    Check(depth <= Script::kMaxDepth || (key.m_values.empty() && key.m_subkeys.empty()));
    Check(!key.m_name.empty() && NoNul(key.m_name) && key.m_name.find(L'\\') == std::wstring::npos);
    Check(!key.m_hasDefault || NoNul(key.m_default.m_text));
    for (const Script::Value& value : key.m_values)
        Check(!value.m_name.empty() && NoNul(value.m_name) && NoNul(value.m_data.m_text));
    for (const Script::Key& subkey : key.m_subkeys) CheckKey(subkey, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text = Characters(data, size);
    // An exact-size copy, so that reading past the given length is caught.
    const std::vector<wchar_t> exact(text.begin(), text.end());
    Script script;
    if (!script.Parse(exact.data(), exact.size(), TheReplacements())) {
        Check(script.Roots().empty());
        Check(!script.Error().empty());
        Check(script.ErrorOffset() <= exact.size());
        return 0;
    }
    Check(script.Error().empty());
    for (const Script::RootKey& root : script.Roots())
        for (const Script::Key& key : root.m_subkeys) CheckKey(key, 2);

    const std::wstring printed = Print(script.Roots());
    Script again;
    Check(again.Parse(printed.data(), printed.size(), TheReplacements()));
    Check(SameTree(script.Roots(), again.Roots()));
    // The same parser, used again, forgets the first script.
    const std::vector<Script::RootKey> first = script.Roots();
    Check(script.Parse(printed.data(), printed.size(), Script::Replacements()));
    Check(SameTree(first, script.Roots()));
    return 0;
}
