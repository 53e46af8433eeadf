#include "host/relay/talksettings.h"

#include <climits>
#include <string>

#include "classlib/atlexception.h"
#include "classlib/utf8conversion.h"
#include "host/relay/relayprotocol.h"

namespace {

bool IsBlank(wchar_t ch) noexcept {
    return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n';
}

std::wstring Trimmed(const std::wstring& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

CString ToCString(const std::wstring& text) {
    return CString(text.c_str(), static_cast<int>(text.size()));
}

std::wstring ToWString(const CString& text) {
    return std::wstring(text.GetString(), static_cast<size_t>(text.GetLength()));
}

void SetError(CString* error, const CString& text) {
    if (error) *error = text;
}

// A number of decimal digits only, at most `limit`.
bool ParseNumber(const std::wstring& text, unsigned long limit, unsigned long& out) {
    if (text.empty() || text.size() > 10) return false;
    unsigned long long value = 0;
    for (wchar_t ch : text) {
        if (ch < L'0' || ch > L'9') return false;
        value = value * 10 + static_cast<unsigned>(ch - L'0');
    }
    if (value > limit) return false;
    out = static_cast<unsigned long>(value);
    return true;
}

bool ParseFlag(const std::wstring& text, bool& out) {
    static const wchar_t* const kTrue[] = {L"yes", L"true", L"1"};
    static const wchar_t* const kFalse[] = {L"no", L"false", L"0"};
    for (int value = 0; value < 2; ++value) {
        for (const wchar_t* word : value ? kTrue : kFalse) {
            if (CompareStringOrdinal(text.c_str(), -1, word, -1, TRUE) == CSTR_EQUAL) {
                out = value != 0;
                return true;
            }
        }
    }
    return false;
}

// An address the relay takes: not empty, UTF-16 that converts, short enough.
bool IsAddress(const std::wstring& text) {
    std::string utf8;
    return !text.empty() && SUCCEEDED(Utf8FromWideChecked(text, utf8)) && utf8.size() <= relay::kMaxAddress;
}

}  // namespace

CTalkSettings::CTalkSettings() : m_port(relay::kDefaultPort) {}

HRESULT CTalkSettings::ParseFriend(const CString& value, CTalkFriendInfo& out, CString* error) {
    std::wstring text = ToWString(value);
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find(L'|', start);
        fields.push_back(Trimmed(text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start)));
        if (bar == std::wstring::npos) break;
        start = bar + 1;
    }
    if (fields.size() < 2 || fields.size() > 4) {
        SetError(error, L"a friend is \"name|address|shareable|image\", the last two optional");
        return E_INVALIDARG;
    }
    CTalkFriendInfo info;
    if (fields[0].empty()) {
        SetError(error, L"a friend needs a display name");
        return E_INVALIDARG;
    }
    if (!IsAddress(fields[1])) {
        SetError(error, L"a friend needs an address (at most 1024 bytes of UTF-8)");
        return E_INVALIDARG;
    }
    info.displayName = ToCString(fields[0]);
    info.address = ToCString(fields[1]);
    if (fields.size() > 2 && !ParseFlag(fields[2], info.shareable)) {
        SetError(error, L"a friend's shareable flag is yes or no");
        return E_INVALIDARG;
    }
    unsigned long image = 0;
    if (fields.size() > 3 && !ParseNumber(fields[3], INT_MAX, image)) {
        SetError(error, L"a friend's image index is a number from 0");
        return E_INVALIDARG;
    }
    info.imageIndex = static_cast<int>(image);
    out = std::move(info);
    return S_OK;
}

HRESULT CTalkSettings::SetValue(const CString& key, const CString& value, CString* error) {
    std::wstring trimmed = Trimmed(ToWString(value));
    if (key == CString(L"user")) {
        if (!IsAddress(trimmed)) {
            SetError(error, L"the user needs an address (at most 1024 bytes of UTF-8)");
            return E_INVALIDARG;
        }
        m_user = ToCString(trimmed);
        return S_OK;
    }
    if (key == CString(L"port")) {
        unsigned long port = 0;
        if (!ParseNumber(trimmed, 65535, port) || port == 0) {
            SetError(error, L"the port is a number from 1 to 65535");
            return E_INVALIDARG;
        }
        m_port = static_cast<USHORT>(port);
        return S_OK;
    }
    if (key == CString(L"friend")) {
        CTalkFriendInfo info;
        HRESULT hr = ParseFriend(ToCString(trimmed), info, error);
        if (FAILED(hr)) return hr;
        m_friends.push_back(std::move(info));
        return S_OK;
    }
    SetError(error, CString(L"unknown setting \"") + key + L"\"");
    return E_INVALIDARG;
}

HRESULT CTalkSettings::ParseArgument(const CString& argument, bool* taken, CString* error) {
    if (!taken) return E_POINTER;
    *taken = false;
    std::wstring text = ToWString(argument);
    if (text.compare(0, 2, L"--") != 0) return S_OK;
    size_t equals = text.find(L'=');
    if (equals == std::wstring::npos) return S_OK;
    std::wstring key = text.substr(2, equals - 2);
    CString value = ToCString(text.substr(equals + 1));
    if (key == L"talk-config") {
        *taken = true;
        return LoadFile(value, error);
    }
    if (key != L"user" && key != L"port" && key != L"friend") return S_OK;
    *taken = true;
    CTalkSettings changed(*this);
    CString reason;
    HRESULT hr = changed.SetValue(ToCString(key), value, &reason);
    if (FAILED(hr)) {
        SetError(error, argument + L": " + reason);
        return hr;
    }
    *this = std::move(changed);
    return S_OK;
}

HRESULT CTalkSettings::LoadFile(const CString& path, CString* error) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        SetError(error, path + L": cannot be opened");
        return hr;
    }
    LARGE_INTEGER size = {};
    std::string bytes;
    HRESULT hr = S_OK;
    if (!GetFileSizeEx(file, &size)) {
        hr = HRESULT_FROM_WIN32(GetLastError());
    } else if (size.QuadPart > kMaxFileSize) {
        hr = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    } else {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        if (!bytes.empty() && (!ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                               read != bytes.size()))
            hr = HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_READ_FAULT);
    }
    CloseHandle(file);
    if (FAILED(hr)) {
        SetError(error, path + L": cannot be read");
        return hr;
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    CString text;
    if (FAILED(WideFromUtf8Checked(bytes, text))) {
        SetError(error, path + L": not UTF-8 text");
        return E_INVALIDARG;
    }
    return ParseText(text, path, error);
}

HRESULT CTalkSettings::ParseText(const CString& text, const CString& source, CString* error) {
    CTalkSettings changed(*this);
    std::wstring all = ToWString(text);
    size_t start = 0;
    for (unsigned line = 1; start <= all.size(); ++line) {
        size_t end = all.find(L'\n', start);
        std::wstring content = Trimmed(all.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        start = end == std::wstring::npos ? all.size() + 1 : end + 1;
        if (content.empty() || content[0] == L'#') continue;
        CString where = source + L":" + std::to_wstring(line).c_str() + L": ";
        size_t equals = content.find(L'=');
        if (equals == std::wstring::npos) {
            SetError(error, where + L"expected key=value");
            return E_INVALIDARG;
        }
        CString reason;
        HRESULT hr = changed.SetValue(ToCString(Trimmed(content.substr(0, equals))), ToCString(content.substr(equals + 1)),
                                      &reason);
        if (FAILED(hr)) {
            SetError(error, where + reason);
            return hr;
        }
    }
    *this = std::move(changed);
    return S_OK;
}
