#include "support/tempfile.h"

#include <vector>

namespace {

// "Dro1A2B.tmp" with its extension replaced: "Dro1A2B.bmp".
CString WithExtension(PCWSTR name, PCWSTR extension) {
    PCWSTR dot = wcsrchr(name, L'.');
    CString path = dot ? CString(name, static_cast<int>(dot - name + 1)) : CString(name) + CString(L".");
    path += extension;
    return path;
}

}  // namespace

CString MakeTempFileName(PCWSTR extension) {
    WCHAR folder[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) return CString();

    // The system reserves a unique "Dro<hex>.tmp" by creating it. Our name
    // has another extension, so the system cannot see that it is taken:
    // while it is, keep that reservation so the next try gets a new number.
    std::vector<CString> reserved;
    CString path;
    for (int attempt = 0; attempt < 64 && path.IsEmpty(); ++attempt) {
        WCHAR name[MAX_PATH];
        if (GetTempFileNameW(folder, L"Dro", 0, name) == 0) break;
        reserved.emplace_back(name);
        CString candidate = WithExtension(name, extension);
        if (GetFileAttributesW(candidate) == INVALID_FILE_ATTRIBUTES) path = candidate;
    }
    for (const CString& name : reserved) DeleteFileW(name);
    return path;
}
