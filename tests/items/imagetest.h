// What the picture tests share: packed DIBs of a known pattern at any bit
// count, clipboard or drop data that offers one as CF_DIB, pictures read
// back pixel by pixel, and image items made the way the importer makes them.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/comobject.h"
#include "classlib/comptr.h"
#include "items/imageitem.h"

// The pattern's colours, 0x00RRGGBB; 1-bit DIBs use the first two.
inline constexpr uint32_t kPattern[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// The colour of the pattern at (x, y), counted from the picture's top.
uint32_t PatternAt(int x, int y, WORD bitCount);

struct DibShape {
    WORD bitCount = 24;
    DWORD clrUsed = 0;
    DWORD compression = BI_RGB;
    LONG width = 7;
    LONG height = 3;  // negative: top-down
};

// A packed DIB holding the pattern: the header, the colour table (of
// clrUsed entries, or the full palette when 0 at 8 bits or less; an
// optimisation table of clrUsed entries above 8), the masks for
// BI_BITFIELDS (5-6-5 at 16 bits), and the rows.
std::string MakePackedDib(const DibShape& shape);
// The same DIB's header bytes with their fields as given, and nothing else
// checked: for DIBs that are wrong on purpose.
BITMAPINFOHEADER HeaderOf(const DibShape& shape);

// The pixels of a bitmap, top row first, 0x00RRGGBB; empty when it cannot
// be read.
std::vector<uint32_t> ReadPixels(HBITMAP bitmap, int* width = nullptr, int* height = nullptr);
// Whether two colours are the same within what 5-bit channels keep.
bool NearColour(uint32_t a, uint32_t b);

// Clipboard or drop data that offers exactly `bytes` as CF_DIB and nothing
// else (testdata.h).
CComPtr<IDataObject> DibData(const std::string& bytes);

// An image item made from `shape`'s DIB by the importer, with one
// reference for the caller; object, when given, gets the item itself.
CComPtr<ISharedItem> ImportImage(const DibShape& shape, CComObject<CImageItem>** object = nullptr);
