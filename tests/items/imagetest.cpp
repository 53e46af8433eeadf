/*
 * Turns a DibShape into the bytes of a packed DIB, offers them as CF_DIB data, has the importer
 * make an image item of them, and reads bitmaps back as 0x00RRGGBB values. PatternAt is the common
 * reference: the rows are encoded from it, so a test can compare what ReadPixels returns with the
 * same function. ImportImage chains MakePackedDib, DibData and the importer. The functions keep no
 * state between calls.
 */
#include "tests/items/imagetest.h"

#include "tests/common/topdowndib.h"
#include "tests/items/testdata.h"

#include <cstdlib>
#include <cstring>

namespace {

// Rows are padded to four bytes: 7 pixels of 24 bits are 168 bits, (168 + 31) / 32 = 6, and so 24
// bytes. Widening first keeps a huge width from overflowing 32 bits.
uint64_t RowBytes(LONG width, WORD bits) {
    return (uint64_t(width) * bits + 31) / 32 * 4;
}

// The pattern's colour as a pixel value of a direct-colour DIB.
uint32_t Encode(uint32_t rgb, WORD bitCount, DWORD compression) {
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // White becomes 0xFFFF here and 0x7FFF in the 5-5-5 case below; the shifts match the masks
    // that MakePackedDib writes.
    if (bitCount == 16 && compression == BI_BITFIELDS) return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    if (bitCount == 16) return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    return rgb;
}

}  // namespace

uint32_t PatternAt(int x, int y, WORD bitCount) {
    const int colours = bitCount == 1 ? 2 : 4;
    return kPattern[(x + 2 * y) % colours];
}

BITMAPINFOHEADER HeaderOf(const DibShape& shape) {
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = shape.width;
    header.biHeight = shape.height;
    header.biPlanes = 1;
    header.biBitCount = shape.bitCount;
    header.biCompression = shape.compression;
    header.biClrUsed = shape.clrUsed;
    return header;
}

std::string MakePackedDib(const DibShape& shape) {
    const BITMAPINFOHEADER header = HeaderOf(shape);
    std::string dib(reinterpret_cast<const char*>(&header), sizeof(header));
    const auto put32 = [&dib](uint32_t value) { dib.append(reinterpret_cast<const char*>(&value), 4); };
    if (shape.compression == BI_BITFIELDS) {
        if (shape.bitCount == 16) {
            put32(0xF800), put32(0x07E0), put32(0x001F);
        } else {
            put32(0xFF0000), put32(0x00FF00), put32(0x0000FF);
        }
    }
    // The palette holds the pattern's colours first; the rest is filler.
    const DWORD entries = shape.bitCount <= 8 && shape.clrUsed == 0 ? 1u << shape.bitCount : shape.clrUsed;
    // kPattern has four entries, so the index is checked; an 8-bit DIB with clrUsed 0 gets 256
    // entries.
    for (DWORD i = 0; i < entries; ++i) put32(i < 4 ? kPattern[i] : 0x808080);

    const LONG rows = std::labs(shape.height);
    const size_t rowBytes = RowBytes(shape.width, shape.bitCount);
    for (LONG stored = 0; stored < rows; ++stored) {
        const int y = shape.height < 0 ? stored : rows - 1 - stored;  // bottom-up rows start at the bottom
        std::string row(rowBytes, '\0');
        for (int x = 0; x < shape.width; ++x) {
            const uint32_t rgb = PatternAt(x, y, shape.bitCount);
            if (shape.bitCount <= 8) {
                const int index = (x + 2 * y) % (shape.bitCount == 1 ? 2 : 4);
                const int bitPos = x * shape.bitCount;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 is shifted by 4,
                // and x = 1 has bitPos 4 and is shifted by 0. The OR relies on the row starting as
                // zeros.
                row[bitPos / 8] = char(row[bitPos / 8] | index << (8 - shape.bitCount - bitPos % 8));
            } else {
                const uint32_t value = Encode(rgb, shape.bitCount, shape.compression);
                std::memcpy(&row[size_t(x) * shape.bitCount / 8], &value, shape.bitCount / 8);
            }
        }
        dib += row;
    }
    return dib;
}

std::vector<uint32_t> ReadPixels(HBITMAP bitmap, int* width, int* height) {
    BITMAP described = {};
    if (!GetObjectW(bitmap, sizeof(described), &described)) return {};
    BITMAPINFO info = TopDownDibInfo(described.bmWidth, described.bmHeight);
    std::vector<uint32_t> pixels(size_t(described.bmWidth) * described.bmHeight);
    // GetDIBits needs a bitmap that is not selected into a device context, so the screen's context
    // serves here.
    HDC screen = GetDC(nullptr);
    const int lines = GetDIBits(screen, bitmap, 0, described.bmHeight, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (lines != described.bmHeight) return {};
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    if (width) *width = described.bmWidth;
    if (height) *height = described.bmHeight;
    return pixels;
}

bool NearColour(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        // Five bits drop the low three, so 0xFF may come back as 0xF8, which is 7 away.
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8) return false;
    }
    return true;
}

CComPtr<IDataObject> DibData(const std::string& bytes) {
    CTestData* data = nullptr;
    CComPtr<IDataObject> object = CTestData::Make(&data);
    if (data) data->Offer(CF_DIB, bytes);
    return object;
}

CComPtr<ISharedItem> ImportImage(const DibShape& shape, CComObject<CImageItem>** object) {
    CComPtr<IDataObject> data = DibData(MakePackedDib(shape));
    ISharedItem* made = nullptr;
    if (FAILED(CreateImageItemFromData(data, false, &made)) || !made) return nullptr;
    // An unchecked downcast: it holds only as long as the importer makes this very class. The
    // pointer is not counted and is good only while a reference keeps the item.
    if (object) *object = static_cast<CComObject<CImageItem>*>(made);
    return CComPtr<ISharedItem>(made);  // the importer handed it out with a count of 0
}
