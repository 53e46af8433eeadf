#include "support/fileversioninfo.h"

#include <cstdlib>
#include <string>

HRESULT CFileVersionInfo::Load(PCWSTR path) {
    Free();
    DWORD size = GetFileVersionInfoSizeW(path, &m_handle);
    if (size == 0) return HRESULT_FROM_WIN32(GetLastError());
    m_block = std::malloc(size);
    if (!m_block) return E_OUTOFMEMORY;
    if (!GetFileVersionInfoW(path, m_handle, size, m_block)) {
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        // A block that was not filled must never be queried.
        Free();
        return hr;
    }
    return S_OK;
}

const VS_FIXEDFILEINFO* CFileVersionInfo::GetFixedInfo() const {
    void* info = nullptr;
    UINT length = 0;
    if (!m_block || !VerQueryValueW(m_block, L"\\", &info, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(info);
}

PCWSTR CFileVersionInfo::GetString(PCWSTR name) const {
    if (!m_block || !name) return nullptr;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(m_block, L"\\VarFileInfo\\Translation", &value, &length) || length < 2 * sizeof(WORD))
        return nullptr;
    // Only the first translation is used: its language, then its code page.
    const WORD* translation = static_cast<const WORD*>(value);
    WCHAR table[40];
    wsprintfW(table, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    std::wstring path = table;
    path += name;
    if (!VerQueryValueW(m_block, path.c_str(), &value, &length)) return nullptr;
    return static_cast<PCWSTR>(value);
}

void CFileVersionInfo::Free() {
    std::free(m_block);
    m_block = nullptr;
}
