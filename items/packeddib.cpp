#include "items/packeddib.h"

#include <cstdint>
#include <cstring>

namespace {

// A bitmap made from clipboard data is one of the screen's format, four
// bytes a pixel: beyond these sizes it is no picture anyone shares, only a
// way to exhaust the host's memory.
constexpr LONG kMaxSide = 65535;
constexpr uint64_t kMaxPixels = uint64_t{1} << 27;
// The largest colour table a DIB above 8 bits per pixel carries (the one
// BitmapToDib writes for 16 bits).
constexpr uint64_t kMaxTableAbove8 = 65536;
constexpr uint64_t kMaskBytes = 3 * sizeof(DWORD);

bool IsSupportedBitCount(WORD bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Bytes of one row: whole 32-bit units.
uint64_t RowBytes(uint64_t width, uint64_t bits) {
    return (width * bits + 31) / 32 * 4;
}

// Bits per pixel that a DIB can carry for a bitmap of planes x bitsPixel.
WORD DibBitCount(unsigned depth) {
    if (depth <= 1) return 1;
    if (depth <= 4) return 4;
    if (depth <= 8) return 8;
    if (depth <= 16) return 16;
    if (depth <= 24) return 24;
    return 32;
}

}  // namespace

bool ReadPackedDib(const void* block, SIZE_T size, CPackedDib* dib) {
    if (!block || !dib || size < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER header;
    std::memcpy(&header, block, sizeof(header));
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biPlanes != 1) return false;
    if (!IsSupportedBitCount(header.biBitCount)) return false;
    const bool masks = header.biCompression == BI_BITFIELDS;
    if (masks ? header.biBitCount != 16 && header.biBitCount != 32 : header.biCompression != BI_RGB) return false;

    // A negative height is a top-down DIB; INT_MIN has no magnitude.
    const int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : int64_t{header.biHeight};
    if (header.biWidth <= 0 || header.biWidth > kMaxSide || height == 0 || height > kMaxSide) return false;
    if (uint64_t(header.biWidth) * uint64_t(height) > kMaxPixels) return false;

    // The colour table: biClrUsed entries, or a full palette when it is 0
    // at 8 bits or less; the three masks of BI_BITFIELDS come first.
    uint64_t colours = header.biClrUsed;
    if (header.biBitCount <= 8) {
        const uint64_t palette = uint64_t{1} << header.biBitCount;
        if (colours == 0) colours = palette;
        if (colours > palette) return false;
    } else if (colours > kMaxTableAbove8) {
        return false;
    }
    const uint64_t bitsOffset = sizeof(BITMAPINFOHEADER) + (masks ? kMaskBytes : 0) + colours * sizeof(RGBQUAD);
    const uint64_t image = RowBytes(uint64_t(header.biWidth), header.biBitCount) * uint64_t(height);
    if (bitsOffset > size || image > size - bitsOffset) return false;

    const BYTE* bytes = static_cast<const BYTE*>(block);
    dib->info = static_cast<const BITMAPINFO*>(block);
    dib->bits = bytes + bitsOffset;
    dib->width = header.biWidth;
    dib->height = static_cast<LONG>(height);
    return true;
}

HGLOBAL BitmapToDib(HBITMAP bitmap) {
    BITMAP described = {};
    if (!bitmap || !GetObjectW(bitmap, sizeof(described), &described)) return nullptr;
    if (described.bmWidth <= 0 || described.bmHeight <= 0) return nullptr;
    const WORD bitCount = DibBitCount(unsigned(described.bmPlanes) * described.bmBitsPixel);
    const uint64_t colours = bitCount < 24 ? uint64_t{1} << bitCount : 0;
    const uint64_t table = colours * sizeof(RGBQUAD);
    const uint64_t image = RowBytes(uint64_t(described.bmWidth), bitCount) * uint64_t(described.bmHeight);
    const uint64_t total = sizeof(BITMAPINFOHEADER) + table + image;
    if (total > UINT32_MAX / 2) return nullptr;

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(total));
    if (!block) return nullptr;
    BYTE* bytes = static_cast<BYTE*>(GlobalLock(block));
    if (!bytes) {
        GlobalFree(block);
        return nullptr;
    }
    BITMAPINFOHEADER* header = reinterpret_cast<BITMAPINFOHEADER*>(bytes);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = described.bmWidth;
    header->biHeight = described.bmHeight;
    // One plane at a bit count a DIB can have, so that GetDIBits fills the
    // rows sized for it.
    header->biPlanes = 1;
    header->biBitCount = bitCount;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(image);
    header->biClrUsed = static_cast<DWORD>(colours);

    HDC screen = GetDC(nullptr);
    const int lines = screen ? GetDIBits(screen, bitmap, 0, UINT(described.bmHeight),
                                         bytes + sizeof(BITMAPINFOHEADER) + table,
                                         reinterpret_cast<BITMAPINFO*>(bytes), DIB_RGB_COLORS)
                             : 0;
    if (screen) ReleaseDC(nullptr, screen);
    // GetDIBits may rewrite biClrUsed; the table keeps the size it was given.
    header->biClrUsed = static_cast<DWORD>(colours);
    header->biSizeImage = static_cast<DWORD>(image);
    GlobalUnlock(block);
    if (lines != described.bmHeight) {
        GlobalFree(block);  // rows that were never read would copy as black
        return nullptr;
    }
    return block;
}
