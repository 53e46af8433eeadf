// CFileVersionInfo: reads a module file's version resource. The reader
// owns the block it loads; the pointers it hands out point into that block
// and stay valid until Free, the next Load or the reader's destruction.
#pragma once

#include <windows.h>

class CFileVersionInfo {
public:
    CFileVersionInfo() = default;
    CFileVersionInfo(const CFileVersionInfo&) = delete;
    CFileVersionInfo& operator=(const CFileVersionInfo&) = delete;
    ~CFileVersionInfo() { Free(); }

    HRESULT Load(PCWSTR path);
    // The block's VS_FIXEDFILEINFO, or NULL.
    const VS_FIXEDFILEINFO* GetFixedInfo() const;
    // The value `name` of the first translation's string table, or NULL.
    PCWSTR GetString(PCWSTR name) const;
    void Free();

private:
    DWORD m_handle = 0;
    void* m_block = nullptr;
};
