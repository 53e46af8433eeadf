#include "host/program/hostoptions.h"

#include <cwchar>
#include <cwctype>

namespace {

bool StartsWith(const wchar_t* text, const wchar_t* prefix, const wchar_t** rest) {
    const size_t length = wcslen(prefix);
    if (wcsncmp(text, prefix, length) != 0) return false;
    *rest = text + length;
    return true;
}

bool ParseSize(const wchar_t* text, int& value) {
    if (!*text) return false;
    long n = 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (!iswdigit(*p)) return false;
        n = n * 10 + (*p - L'0');
        if (n > 10000) return false;
    }
    if (n < 50) return false;
    value = static_cast<int>(n);
    return true;
}

}  // namespace

const wchar_t* CHostOptions::Usage() noexcept {
    return L"usage: sidebar [--clsid={CLSID}] [--user=ADDRESS] [--friend=NAME|ADDRESS[|yes|no[|IMAGE]]]...\n"
           L"               [--port=N] [--talk-config=FILE] [--no-relay] [--no-drop]\n"
           L"               [--width=PIXELS] [--height=PIXELS] [--stdin | --script=FILE] [--hidden]\n";
}

HRESULT CHostOptions::Parse(int argc, wchar_t** argv, CString* error) {
    auto fail = [&](const CString& why) {
        if (error) *error = why;
        return E_INVALIDARG;
    };
    m_clsid = CLSID_DefaultPlugin;
    for (int i = 1; i < argc; ++i) {
        const wchar_t* arg = argv[i];
        const wchar_t* value = nullptr;
        bool taken = false;
        CString talkError;
        HRESULT hr = m_talk.ParseArgument(arg, &taken, &talkError);
        if (FAILED(hr)) return fail(talkError);
        if (taken) continue;
        if (StartsWith(arg, L"--clsid=", &value)) {
            if (FAILED(CLSIDFromString(const_cast<LPWSTR>(value), &m_clsid)))
                return fail(CString(L"not a CLSID: ") + value);
        } else if (wcscmp(arg, L"--no-drop") == 0) {
            m_dropSupport = false;
        } else if (wcscmp(arg, L"--no-relay") == 0) {
            m_relay = false;
        } else if (wcscmp(arg, L"--stdin") == 0) {
            m_stdin = true;
        } else if (wcscmp(arg, L"--hidden") == 0) {
            m_hidden = true;
        } else if (StartsWith(arg, L"--script=", &value)) {
            if (!*value) return fail(L"--script needs a file");
            m_script = value;
        } else if (StartsWith(arg, L"--width=", &value)) {
            if (!ParseSize(value, m_width)) return fail(CString(L"bad width (50 to 10000): ") + value);
        } else if (StartsWith(arg, L"--height=", &value)) {
            if (!ParseSize(value, m_height)) return fail(CString(L"bad height (50 to 10000): ") + value);
        } else {
            return fail(CString(L"unknown option: ") + arg);
        }
    }
    if (m_stdin && !m_script.IsEmpty()) return fail(L"--stdin and --script exclude each other");
    if (m_relay && m_talk.GetUser().IsEmpty()) return fail(L"--user is required to reach the talk relay (or --no-relay)");
    return S_OK;
}
