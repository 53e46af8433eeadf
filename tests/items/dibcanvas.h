// A white 32-bit top-down DIB section selected into a memory DC, for the
// tests that draw an item or a view and read the pixels back.
#pragma once

#include <windows.h>

#include <cstdint>

class CDibCanvas {
public:
    static constexpr uint32_t kWhite = 0xFFFFFF;

    CDibCanvas(int width, int height);
    ~CDibCanvas();
    CDibCanvas(const CDibCanvas&) = delete;
    CDibCanvas& operator=(const CDibCanvas&) = delete;

    HDC Dc() const { return m_dc; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The pixel as 0xRRGGBB.
    uint32_t Pixel(int x, int y) const;
    bool Inked(int x, int y) const { return Pixel(x, y) != kWhite; }
    // The smallest rectangle around every pixel of area that is not white,
    // empty when there is none; with `others`, the count of those pixels
    // that are not `colour` either.
    RECT InkIn(const RECT& area, int* others = nullptr, uint32_t colour = 0) const;

private:
    int m_width, m_height;
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_oldBitmap;
    uint32_t* m_bits = nullptr;
};
