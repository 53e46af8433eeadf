// Packed DIBs in and out: which blocks ReadPackedDib takes and where it
// finds their rows, the pictures made of them read back pixel by pixel,
// malformed blocks refused (also right before a page that may not be
// read), and BitmapToDib's header and rows.
#include "items/packeddib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "items/itemfactory.h"
#include "tests/items/imagetest.h"
#include "tests/items/itemtest.h"

namespace {

class PackedDib : public HostTest {};

// The shape lists bit count, biClrUsed, compression, width and height; a negative height means the
// top row comes first.
struct ImportCase {
    const char* name;
    DibShape shape;
    size_t tableBytes;  // between the header and the rows: masks and colours
};

// A palette entry takes 4 bytes. Up to 8 bits, biClrUsed 0 means the full 2^bits entries; above
// that it means none. BI_BITFIELDS puts three 4-byte masks ahead of the table, so 32 bits with
// masks and 2 colours has 12 + 8 = 20 bytes before its rows. At width 7 most depths need row
// padding, for example 21 bytes padded to 24 at 24 bits.
const ImportCase kImports[] = {
    {"1 bit, full palette", {1, 0, BI_RGB, 7, 3}, 2 * 4},
    {"1 bit, biClrUsed 2", {1, 2, BI_RGB, 7, 3}, 2 * 4},
    {"4 bits, biClrUsed 0 reads 16 entries", {4, 0, BI_RGB, 7, 3}, 16 * 4},
    {"4 bits, biClrUsed 5", {4, 5, BI_RGB, 7, 3}, 5 * 4},
    {"8 bits, full palette", {8, 0, BI_RGB, 7, 3}, 256 * 4},
    {"8 bits, biClrUsed 6", {8, 6, BI_RGB, 7, 3}, 6 * 4},
    {"16 bits 5-5-5", {16, 0, BI_RGB, 7, 3}, 0},
    {"16 bits with an optimisation table", {16, 3, BI_RGB, 7, 3}, 3 * 4},
    {"16 bits 5-6-5 masks", {16, 0, BI_BITFIELDS, 7, 3}, 12},
    {"24 bits", {24, 0, BI_RGB, 7, 3}, 0},
    {"24 bits with an optimisation table", {24, 2, BI_RGB, 7, 3}, 2 * 4},
    {"32 bits", {32, 0, BI_RGB, 7, 3}, 0},
    {"32 bits, three masks", {32, 0, BI_BITFIELDS, 7, 3}, 12},
    {"32 bits, masks and a table", {32, 2, BI_BITFIELDS, 7, 3}, 12 + 2 * 4},
    {"24 bits top-down", {24, 0, BI_RGB, 7, -3}, 0},
    {"8 bits top-down", {8, 0, BI_RGB, 7, -3}, 256 * 4},
    {"one pixel", {32, 0, BI_RGB, 1, 1}, 0},
};

// A block of `size` bytes that ends where a page that may not be touched
// begins: a read past its end faults.
class CGuardedBlock {
public:
    explicit CGuardedBlock(const std::string& bytes) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        // Rounds the data up to whole pages and adds one for the guard: 112 bytes with 4096-byte
        // pages make 2.
        const size_t pages = (bytes.size() + system.dwPageSize - 1) / system.dwPageSize + 1;
        m_base = static_cast<BYTE*>(VirtualAlloc(nullptr, pages * system.dwPageSize, MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(m_base + (pages - 1) * system.dwPageSize, system.dwPageSize, PAGE_NOACCESS, &old);
        // Pushes the block against the guard page: those 112 bytes start at offset 3984 and end at
        // 4095. Only reads past the end fault; one before the start goes unnoticed.
        m_block = m_base + (pages - 1) * system.dwPageSize - bytes.size();
        std::memcpy(m_block, bytes.data(), bytes.size());
    }
    // MEM_RELEASE wants the address VirtualAlloc returned and size 0, which is why m_base is kept
    // beside m_block.
    ~CGuardedBlock() { VirtualFree(m_base, 0, MEM_RELEASE); }

    const BYTE* Block() const { return m_block; }

private:
    BYTE* m_base;
    BYTE* m_block;
};

}  // namespace

TEST_F(PackedDib, EverySupportedFormFindsItsRowsAndMakesThePictureItHolds) {
    for (const ImportCase& c : kImports) {
        SCOPED_TRACE(c.name);
        const std::string bytes = MakePackedDib(c.shape);
        CPackedDib dib = {};
        ASSERT_TRUE(ReadPackedDib(bytes.data(), bytes.size(), &dib));
        // The rows are pointed to inside the caller's block, not copied, so the difference is
        // their offset: 40 + 6 * 4 = 64 for 8 bits with 6 colours.
        EXPECT_EQ(sizeof(BITMAPINFOHEADER) + c.tableBytes,
                  size_t(static_cast<const char*>(dib.bits) - bytes.data()));
        EXPECT_EQ(c.shape.width, dib.width);
        // The result carries the height without its sign, so -3 reads as 3.
        EXPECT_EQ(std::labs(c.shape.height), dib.height);

        CComObject<CImageItem>* item = nullptr;
        // `item` is a bare view of the object; `held` is what keeps it alive through the pixel
        // checks.
        CComPtr<ISharedItem> held = ImportImage(c.shape, &item);
        ASSERT_TRUE(held);
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = ReadPixels(item->Bitmap(), &width, &height);
        ASSERT_EQ(c.shape.width, width);
        ASSERT_EQ(std::labs(c.shape.height), height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Both row orders are held to the same pattern at the same x and y. The match is
                // near, not exact, because a form such as 5-5-5 keeps only five bits of each
                // colour.
                const uint32_t expected = PatternAt(x, y, c.shape.bitCount);
                EXPECT_TRUE(NearColour(expected, pixels[size_t(y) * width + x]))
                    << "at " << x << "," << y << ": " << std::hex << pixels[size_t(y) * width + x]
                    << " for " << expected;
            }
        }
    }
}

TEST_F(PackedDib, ABlockThatEndsWithTheLastRowIsReadWithoutAByteBeyond) {
    for (const ImportCase& c : kImports) {
        SCOPED_TRACE(c.name);
        const std::string bytes = MakePackedDib(c.shape);
        CGuardedBlock guarded(bytes);
        CPackedDib dib = {};
        ASSERT_TRUE(ReadPackedDib(guarded.Block(), bytes.size(), &dib));
        HDC screen = GetDC(nullptr);
        // GDI works out the extent of the rows from the header on its own, so this makes it read
        // right up to the guard page too. An offset too far on would fault here.
        HBITMAP bitmap = CreateDIBitmap(screen, &dib.info->bmiHeader, CBM_INIT, dib.bits, dib.info, DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
        EXPECT_TRUE(bitmap);
        DeleteObject(bitmap);
    }
}

TEST_F(PackedDib, MalformedBlocksAreRefusedAndTheChainGoesOn) {
    struct Malformed {
        const char* name;
        std::string bytes;
    };
    // Builds table and rows for a sound 7 by 3 picture and then overwrites just the header, so
    // each case is wrong only in the field it changes.
    const auto withHeader = [](const DibShape& shape, void (*change)(BITMAPINFOHEADER&)) {
        std::string bytes = MakePackedDib({shape.bitCount, shape.clrUsed, shape.compression, 7, 3});
        BITMAPINFOHEADER header = HeaderOf(shape);
        change(header);
        std::memcpy(&bytes[0], &header, sizeof(header));
        return bytes;
    };
    // Its rows are 21 bytes padded to 24, so the block is 40 + 3 * 24 = 112 bytes and the case one
    // byte short passes 111.
    const std::string good = MakePackedDib({24, 0, BI_RGB, 7, 3});
    const std::string goodTable = MakePackedDib({8, 0, BI_RGB, 7, 3});
    // Several values are picked to defeat 32-bit sums. A biClrUsed of 0x40000000 times 4 is 2^32,
    // which wraps to 0, and 0xFFFFFFFF times 4 wraps to -4, which would put the rows before the
    // end of the header. A width of 0x40000000 at 4 bytes a pixel wraps to a row of 0 bytes, so
    // any block would seem long enough. INT_MIN has no positive counterpart in a LONG.
    const Malformed cases[] = {
        {"empty block", ""},
        {"shorter than its header", good.substr(0, 39)},
        {"header only", good.substr(0, 40)},
        {"last row one byte short", good.substr(0, good.size() - 1)},
        {"colour table cut off", goodTable.substr(0, 40 + 100)},
        {"masks cut off", MakePackedDib({32, 0, BI_BITFIELDS, 7, 3}).substr(0, 40 + 8)},
        {"huge biClrUsed at 8 bits", withHeader({8, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biClrUsed = 0x40000000; })},
        {"huge biClrUsed at 32 bits", withHeader({32, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biClrUsed = 0xFFFFFFFF; })},
        {"more colours than 4 bits index", withHeader({4, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biClrUsed = 17; })},
        {"negative width", withHeader({24, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biWidth = -7; })},
        {"zero width", withHeader({24, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biWidth = 0; })},
        {"zero height", withHeader({24, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biHeight = 0; })},
        {"height without a magnitude", withHeader({24, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biHeight = INT_MIN; })},
        {"rows that wrap 32 bits", withHeader({32, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biWidth = 0x40000000; h.biHeight = 4; })},
        {"absurd sides", withHeader({1, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biWidth = 60000; h.biHeight = 60000; })},
        {"biBitCount 3", withHeader({24, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biBitCount = 3; })},
        {"biBitCount 0", withHeader({24, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biBitCount = 0; })},
        {"two planes", withHeader({24, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biPlanes = 2; })},
        {"masks at 24 bits", withHeader({24, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biCompression = BI_BITFIELDS; })},
        {"run-length compressed", withHeader({8, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biCompression = BI_RLE8; })},
        {"a header of another size", withHeader({24, 0, BI_RGB, 7, 3}, [](BITMAPINFOHEADER& h) { h.biSize = 124; })},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        CPackedDib dib = {};
        // The empty block is tried only through the data object below.
        if (!c.bytes.empty()) {
            CGuardedBlock guarded(c.bytes);
            EXPECT_FALSE(ReadPackedDib(guarded.Block(), c.bytes.size(), &dib));
        }
        // A refusal must not leave a header pointer behind in the result.
        EXPECT_FALSE(dib.info);

        CComPtr<IDataObject> data = DibData(c.bytes);
        // A bare pointer will do, since both calls must leave it NULL and there is nothing to
        // release.
        ISharedItem* item = nullptr;
        // An empty block cannot even be locked (E_UNEXPECTED); the rest are not DIBs.
        EXPECT_EQ(c.bytes.empty() ? E_UNEXPECTED : E_INVALIDARG, CreateImageItemFromData(data, false, &item));
        EXPECT_FALSE(item);
        // The chain takes the refusal as "not a picture" and tries the next kind.
        EXPECT_NE(S_OK, CreateItemFromData(data, false, &item));
        EXPECT_FALSE(item);
    }
}

TEST_F(PackedDib, BitmapToDibWritesTheHeaderRowsAndTableOfTheBitmapsDepth) {
    struct Case {
        WORD bits;
        LONG width;
        DWORD colours;
        DWORD rowBytes;
    };
    // Rows round up to 4 bytes: 5 pixels at 16 bits are 10 bytes, stored as 12, and at 24 bits 15,
    // stored as 16. The table has 2^bits entries up to 16 bits, hence 65536, and none above.
    const Case cases[] = {
        {32, 5, 0, 20},
        {16, 5, 65536, 12},
        {1, 1, 2, 4},
        {24, 5, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const LONG height = 3;
        // No initial bits are given, so the pixels are undefined; this test looks only at header
        // and sizes.
        HBITMAP bitmap = CreateBitmap(c.width, height, 1, c.bits, nullptr);
        ASSERT_TRUE(bitmap);
        HGLOBAL block = BitmapToDib(bitmap);
        ASSERT_TRUE(block);
        const SIZE_T size = GlobalSize(block);
        const BITMAPINFOHEADER* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(block));
        EXPECT_EQ(40u, header->biSize);
        EXPECT_EQ(c.width, header->biWidth);
        EXPECT_EQ(height, header->biHeight);
        EXPECT_EQ(1, header->biPlanes);
        EXPECT_EQ(c.bits, header->biBitCount);
        EXPECT_EQ(DWORD(BI_RGB), header->biCompression);
        EXPECT_EQ(c.rowBytes * height, header->biSizeImage);
        EXPECT_EQ(0, header->biXPelsPerMeter);
        EXPECT_EQ(0, header->biYPelsPerMeter);
        EXPECT_EQ(c.colours, header->biClrUsed);
        EXPECT_EQ(0u, header->biClrImportant);
        // At least, not exactly, because GlobalSize may report more than was asked for. The 16-bit
        // case needs 40 + 262144 + 36 bytes.
        EXPECT_GE(size, 40 + c.colours * 4 + c.rowBytes * height);
        // `header` points into the locked block, so the checks on it come before this. The block
        // is the caller's to free.
        GlobalUnlock(block);
        GlobalFree(block);
        DeleteObject(bitmap);
    }
    EXPECT_FALSE(BitmapToDib(nullptr));
}

TEST_F(PackedDib, BitmapToDibKeepsThePixelsAndReadsBackAsTheSamePicture) {
    CComObject<CImageItem>* item = nullptr;
    CComPtr<ISharedItem> held = ImportImage({24, 0, BI_RGB, 9, 4}, &item);
    ASSERT_TRUE(held);
    HGLOBAL block = BitmapToDib(item->Bitmap());
    ASSERT_TRUE(block);
    // May include spare bytes after the last row, which the import below then has to accept.
    const SIZE_T size = GlobalSize(block);
    const std::string bytes(static_cast<const char*>(GlobalLock(block)), size);
    GlobalUnlock(block);
    GlobalFree(block);
    CComPtr<IDataObject> data = DibData(bytes);
    ISharedItem* made = nullptr;
    ASSERT_EQ(S_OK, CreateImageItemFromData(data, false, &made));
    // A kind's factory hands its item out with count 0, so this takes the first reference and
    // frees the item at the end.
    CComPtr<ISharedItem> copy(made);
    const std::vector<uint32_t> pixels = ReadPixels(item->Bitmap());
    // Makes sure that the comparison below is not between two empty results.
    ASSERT_EQ(9u * 4u, pixels.size());
    // Exact equality this time: going through a DIB and back may not change a single pixel.
    EXPECT_EQ(pixels, ReadPixels(static_cast<CComObject<CImageItem>*>(made)->Bitmap()));
}
