/*
 * Encodes the text in memory before touching the disk, so a failed conversion leaves no file
 * behind; once the file exists, the first error is kept and decides whether it is removed.
 */
#include "items/textfile.h"

#include <new>
#include <string>

#include "classlib/atlexception.h"
#include "support/textconvert.h"

namespace {

// E_FAIL covers a last error of 0, which HRESULT_FROM_WIN32 would turn into success.
HRESULT LastError() {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The file's bytes: the ANSI form when it reads back as the same text.
std::string FileBytes(const CString& text) {
    std::string ansi = ToAnsi(text);
    if (FromAnsi(ansi.data(), ansi.size()) == text) return ansi;
    return "\xEF\xBB\xBF" + ToUtf8(text);
}

}  // namespace

HRESULT WriteNewTextFile(PCWSTR path, const CString& text) {
    std::string bytes;
    try {
        bytes = FileBytes(text);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (bytes.size() > MAXDWORD) return E_OUTOFMEMORY;

    // CREATE_NEW fails on an existing path, and that return comes before DeleteFileW, so another
    // owner's file is never deleted.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    const DWORD size = static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    HRESULT hr = S_OK;
    if (size > 0 && !WriteFile(file, bytes.data(), size, &written, nullptr)) hr = LastError();
    else if (written != size) hr = HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL);
    // The handle must be closed before the deletion, because it was opened without
    // FILE_SHARE_DELETE.
    if (!CloseHandle(file) && SUCCEEDED(hr)) hr = LastError();
    // A cut-off text would open as if it were the whole one.
    if (FAILED(hr)) DeleteFileW(path);
    return hr;
}
