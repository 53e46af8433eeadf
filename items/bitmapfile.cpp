#include "items/bitmapfile.h"

#include "items/packeddib.h"

namespace {

// The DIB block, locked for as long as this lives, freed with it.
class CLockedDib {
public:
    explicit CLockedDib(HGLOBAL block) noexcept : m_block(block), m_bytes(block ? GlobalLock(block) : nullptr) {}
    ~CLockedDib() {
        if (m_bytes) GlobalUnlock(m_block);
        if (m_block) GlobalFree(m_block);
    }
    CLockedDib(const CLockedDib&) = delete;
    CLockedDib& operator=(const CLockedDib&) = delete;

    const BYTE* Bytes() const noexcept { return static_cast<const BYTE*>(m_bytes); }
    SIZE_T Size() const noexcept { return m_block ? GlobalSize(m_block) : 0; }

private:
    HGLOBAL m_block;
    void* m_bytes;
};

HRESULT WriteAll(IStream* stream, const void* bytes, ULONG size) {
    ULONG done = 0;
    HRESULT hr = stream->Write(bytes, size, &done);
    if (FAILED(hr)) return hr;
    return done == size ? S_OK : STG_E_MEDIUMFULL;
}

}  // namespace

HRESULT WriteBitmapFile(HBITMAP bitmap, IStream* stream, ULONG* written) {
    if (!stream || !written) return E_POINTER;
    *written = 0;
    CLockedDib dib(BitmapToDib(bitmap));
    if (!dib.Bytes()) return E_FAIL;
    const BITMAPINFOHEADER* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.Bytes());
    // GlobalSize may round the block up; the DIB is exactly its parts.
    const ULONG table = header->biClrUsed * sizeof(RGBQUAD);
    const ULONG dibSize = header->biSize + table + header->biSizeImage;
    if (dibSize > dib.Size()) return E_FAIL;

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfSize = sizeof(file) + dibSize;
    file.bfOffBits = sizeof(file) + header->biSize + table;
    HRESULT hr = WriteAll(stream, &file, sizeof(file));
    if (FAILED(hr)) return hr;
    hr = WriteAll(stream, dib.Bytes(), dibSize);
    if (FAILED(hr)) return hr;
    *written = file.bfSize;
    return S_OK;
}

HRESULT CheckBitmapFile(PCWSTR path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(file, &size) && size.QuadPart > LONGLONG{sizeof(BITMAPFILEHEADER)} &&
        size.QuadPart < LONGLONG{MAXLONG}) {
        const DWORD length = static_cast<DWORD>(size.QuadPart);
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, length);
        BYTE* bytes = static_cast<BYTE*>(block);
        DWORD read = 0;
        if (!bytes) {
            hr = E_OUTOFMEMORY;
        } else if (!ReadFile(file, bytes, length, &read, nullptr)) {
            hr = HRESULT_FROM_WIN32(GetLastError());
        } else if (read == length) {
            BITMAPFILEHEADER header;
            memcpy(&header, bytes, sizeof(header));
            CPackedDib dib = {};
            const BYTE* dibStart = bytes + sizeof(header);
            if (header.bfType == 0x4D42 &&
                ReadPackedDib(dibStart, length - sizeof(header), &dib) &&
                header.bfOffBits == sizeof(header) + DWORD(static_cast<const BYTE*>(dib.bits) - dibStart))
                hr = S_OK;
        }
        if (block) GlobalFree(block);
    }
    CloseHandle(file);
    return hr;
}
