#include "items/receivedfilename.h"

#include <algorithm>
#include <cwctype>

namespace {

constexpr wchar_t kReplacement = L'_';
constexpr wchar_t kFallbackName[] = L"file";

bool IsPathSeparator(wchar_t c) {
    return c == L'\\' || c == L'/' || c == L':';
}

// Characters that Windows refuses in a name, control characters, and the
// bidirectional formatting characters that reorder what the user sees.
bool IsRefused(wchar_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
    case L'<': case L'>': case L'"': case L'|': case L'?': case L'*':
    case 0x061C:                  // ARABIC LETTER MARK
    case 0x200E: case 0x200F:     // LEFT-TO-RIGHT and RIGHT-TO-LEFT MARK
        return true;
    default:
        return (c >= 0x202A && c <= 0x202E)     // embeddings, pop, overrides
               || (c >= 0x2066 && c <= 0x2069);  // isolates
    }
}

void TrimTrailingDotsAndBlanks(std::wstring& name) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
}

wchar_t Upper(wchar_t c) {
    return static_cast<wchar_t>(std::towupper(c));
}

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](wchar_t x, wchar_t y) { return Upper(x) == Upper(y); });
}

bool IsDeviceDigit(wchar_t c) {
    return (c >= L'1' && c <= L'9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3;  // and ¹ ² ³
}

// Windows opens the device whatever follows the first dot, and blanks
// before that dot do not count.
bool IsDeviceName(std::wstring_view name) {
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (EqualsIgnoringCase(base, device)) return true;
    if (base.size() != 4 || !IsDeviceDigit(base[3])) return false;
    return EqualsIgnoringCase(base.substr(0, 3), L"COM") || EqualsIgnoringCase(base.substr(0, 3), L"LPT");
}

// Cuts `text` to at most `length` characters without splitting a
// surrogate pair.
std::wstring_view CutAt(std::wstring_view text, size_t length) {
    if (text.size() <= length) return text;
    if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    return text.substr(0, length);
}

// The name at most `limit` characters long, the extension kept when it
// leaves room for a stem.
std::wstring FitLength(const std::wstring& name, size_t limit) {
    if (name.size() <= limit) return name;
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0 || name.size() - dot >= limit) return std::wstring(CutAt(name, limit));
    const std::wstring_view extension = std::wstring_view(name).substr(dot);
    std::wstring stem(CutAt(std::wstring_view(name).substr(0, dot), limit - extension.size()));
    TrimTrailingDotsAndBlanks(stem);
    if (stem.empty()) return std::wstring(CutAt(name, limit));
    return stem + std::wstring(extension);
}

}  // namespace

std::wstring SafeReceivedFileName(std::wstring_view title, size_t maxLength) {
    const size_t limit = std::max<size_t>(std::min(maxLength, kMaxFileNameLength), 1);
    const auto last = std::find_if(title.rbegin(), title.rend(), IsPathSeparator);
    std::wstring name(title.substr(static_cast<size_t>(title.rend() - last)));
    std::replace_if(name.begin(), name.end(), IsRefused, kReplacement);
    TrimTrailingDotsAndBlanks(name);

    name = FitLength(name, limit);
    TrimTrailingDotsAndBlanks(name);
    if (name.empty()) name = std::wstring(CutAt(kFallbackName, limit));
    if (IsDeviceName(name)) {
        // Nothing that starts with the underscore is a device, cut or not.
        name.insert(name.begin(), kReplacement);
        name = FitLength(name, limit);
        TrimTrailingDotsAndBlanks(name);
    }
    return name;
}
