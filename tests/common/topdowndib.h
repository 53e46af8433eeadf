// The header for reading or drawing pixels as 32-bit values, 0x00RRGGBB,
// row by row from the top: what GetDIBits and CreateDIBSection take when a
// test compares pixels.
#pragma once

#include <windows.h>

inline BITMAPINFO TopDownDibInfo(LONG width, LONG height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}
