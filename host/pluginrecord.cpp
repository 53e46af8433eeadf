#include "host/pluginrecord.h"

#include <objbase.h>

#include <cwchar>
#include <new>

#include "host/hoststate.h"

namespace {

constexpr UINT kClsidLength = 38;  // {8-4-4-4-12}

bool IsHex(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

CString RecordKey(PCWSTR clsid) {
    CString key(HOST_PLUGINS_KEY);
    key += L"\\";
    key += clsid;
    return key;
}

HRESULT SetString(HKEY key, PCWSTR name, const CString& value) {
    const DWORD bytes = static_cast<DWORD>((value.GetLength() + 1) * sizeof(wchar_t));
    LSTATUS status =
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()), bytes);
    return HRESULT_FROM_WIN32(status);
}

// A missing value reads as empty: a plug-in may register without one.
HRESULT GetString(HKEY key, PCWSTR name, CString& value) {
    DWORD bytes = 0;
    LSTATUS status = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) {
        value.Empty();
        return S_OK;
    }
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    PWSTR buffer = value.GetBufferSetLength(static_cast<int>(bytes / sizeof(wchar_t)));
    status = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer, &bytes);
    value.ReleaseBuffer(status == ERROR_SUCCESS ? -1 : 0);
    return HRESULT_FROM_WIN32(status);
}

class CRegKey {
public:
    ~CRegKey() {
        if (m_key) RegCloseKey(m_key);
    }
    HKEY m_key = nullptr;
};

// The values in order, under the record's subkey kValuesKey as REG_SZ
// values named by their index from "0".
constexpr wchar_t kValuesKey[] = L"Values";

CString IndexName(size_t index) {
    wchar_t name[16];
    swprintf(name, ARRAYSIZE(name), L"%u", static_cast<unsigned int>(index));
    return CString(name);
}

HRESULT WriteValues(HKEY record, const std::vector<CString>& values) {
    CRegKey key;
    LSTATUS status = RegCreateKeyExW(record, kValuesKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                     nullptr, &key.m_key, nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    for (size_t i = 0; i < values.size(); ++i) {
        HRESULT hr = SetString(key.m_key, IndexName(i), values[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Reads "0", "1", ... up to the first that is missing; no subkey, no values.
HRESULT ReadValues(HKEY record, std::vector<CString>& values) {
    values.clear();
    CRegKey key;
    LSTATUS status = RegOpenKeyExW(record, kValuesKey, 0, KEY_QUERY_VALUE, &key.m_key);
    if (status == ERROR_FILE_NOT_FOUND) return S_OK;
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    for (size_t i = 0;; ++i) {
        const CString name = IndexName(i);
        status = RegGetValueW(key.m_key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, nullptr);
        if (status == ERROR_FILE_NOT_FOUND) return S_OK;
        CString value;
        HRESULT hr = GetString(key.m_key, name, value);
        if (FAILED(hr)) return hr;
        values.push_back(std::move(value));
    }
}

}  // namespace

HRESULT CPluginRecord::CanonicalClsid(PCWSTR text, UINT length, CString& clsid) {
    if (!text || length != kClsidLength) return E_INVALIDARG;
    for (UINT i = 0; i < length; ++i) {
        const wchar_t c = text[i];
        bool fits;
        if (i == 0)
            fits = c == L'{';
        else if (i == kClsidLength - 1)
            fits = c == L'}';
        else if (i == 9 || i == 14 || i == 19 || i == 24)
            fits = c == L'-';
        else
            fits = IsHex(c);
        if (!fits) return E_INVALIDARG;
    }
    CString terminated(text, static_cast<int>(length));
    CLSID parsed;
    HRESULT hr = CLSIDFromString(terminated.GetString(), &parsed);
    if (FAILED(hr)) return E_INVALIDARG;
    wchar_t canonical[kClsidLength + 1];
    if (StringFromGUID2(parsed, canonical, kClsidLength + 1) != kClsidLength + 1) return E_UNEXPECTED;
    clsid = canonical;
    return S_OK;
}

HRESULT CPluginRecord::Write() const {
    HRESULT hr = Remove(m_clsid);
    if (FAILED(hr)) return hr;
    const CString path = RecordKey(m_clsid);
    CRegKey key;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &key.m_key, nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    hr = SetString(key.m_key, L"Title", m_title);
    if (SUCCEEDED(hr)) hr = SetString(key.m_key, L"Description", m_description);
    if (SUCCEEDED(hr)) hr = SetString(key.m_key, L"Icon", m_icon);
    if (SUCCEEDED(hr) && m_displayPlugin) {
        const DWORD one = 1;
        status = RegSetValueExW(key.m_key, L"DisplayPlugin", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                                sizeof(one));
        hr = HRESULT_FROM_WIN32(status);
    }
    if (SUCCEEDED(hr)) hr = WriteValues(key.m_key, m_values);
    if (FAILED(hr)) Remove(m_clsid);  // no half record
    return hr;
}

HRESULT CPluginRecord::Read(PCWSTR clsid, CPluginRecord& record) {
    CRegKey key;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, RecordKey(clsid), 0, KEY_QUERY_VALUE, &key.m_key);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    CPluginRecord read;
    read.m_clsid = clsid;
    HRESULT hr = GetString(key.m_key, L"Title", read.m_title);
    if (FAILED(hr)) return hr;
    hr = GetString(key.m_key, L"Description", read.m_description);
    if (FAILED(hr)) return hr;
    hr = GetString(key.m_key, L"Icon", read.m_icon);
    if (FAILED(hr)) return hr;
    DWORD display = 0;
    DWORD bytes = sizeof(display);
    status = RegGetValueW(key.m_key, nullptr, L"DisplayPlugin", RRF_RT_REG_DWORD, nullptr, &display, &bytes);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(status);
    read.m_displayPlugin = status == ERROR_SUCCESS && display != 0;
    try {
        hr = ReadValues(key.m_key, read.m_values);
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;
    record = std::move(read);
    return S_OK;
}

HRESULT CPluginRecord::Remove(PCWSTR clsid) {
    LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, RecordKey(clsid));
    if (status == ERROR_FILE_NOT_FOUND) return S_FALSE;
    return HRESULT_FROM_WIN32(status);
}

HRESULT CPluginRecord::ReadAll(std::vector<CPluginRecord>& records) {
    records.clear();
    CRegKey key;
    LSTATUS status =
        RegOpenKeyExW(HKEY_CURRENT_USER, HOST_PLUGINS_KEY, 0, KEY_ENUMERATE_SUB_KEYS, &key.m_key);
    if (status == ERROR_FILE_NOT_FOUND) return S_OK;  // nothing registered yet
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    try {
        for (DWORD index = 0;; ++index) {
            wchar_t name[kClsidLength + 2];  // longer names are not ours
            DWORD length = ARRAYSIZE(name);
            status = RegEnumKeyExW(key.m_key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) return S_OK;
            if (status == ERROR_MORE_DATA) continue;
            if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
            CString clsid;
            if (FAILED(CanonicalClsid(name, length, clsid))) continue;  // a stray key
            CPluginRecord record;
            if (SUCCEEDED(Read(clsid, record))) records.push_back(std::move(record));
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
