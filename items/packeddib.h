// Packed device-independent bitmaps (CF_DIB): a BITMAPINFOHEADER, its
// colour table or colour masks, then the pixel rows, in one memory block.
//
// Clipboard and drop data come from other programs, so ReadPackedDib
// reads a block only once every part it names is known to lie inside the
// block: the header, the table, and every row of bits (worked out in 64
// bits, so no size can wrap). It takes the uncompressed forms that
// programs place on the clipboard (BI_RGB at 1, 4, 8, 16, 24 and 32 bits
// per pixel, BI_BITFIELDS at 16 and 32) with a 40-byte header, and refuses
// anything else, and sizes no screen bitmap could hold.
#pragma once

#include <windows.h>

struct CPackedDib {
    const BITMAPINFO* info;  // the header, as CreateDIBitmap takes it
    const void* bits;        // the first byte of the pixel rows
    LONG width;
    LONG height;             // the number of rows, also for a top-down DIB
};

// Finds the parts of the packed DIB at block (size bytes, the memory that
// the block really has). false, with dib untouched, when the block does
// not hold a whole DIB of a supported form.
bool ReadPackedDib(const void* block, SIZE_T size, CPackedDib* dib);

// The bitmap as a packed DIB in new movable global memory, which the
// caller owns (the clipboard does once SetClipboardData took it): a
// BI_RGB header at the bitmap's bits per pixel rounded up to 1, 4, 8, 16,
// 24 or 32, a colour table of 2 to that power entries below 24 bits (so
// 65,536 at 16) and none above, and the rows from GetDIBits. NULL when the
// bitmap cannot be read or the memory cannot be had.
HGLOBAL BitmapToDib(HBITMAP bitmap);
