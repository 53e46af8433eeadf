#include "tests/items/dibcanvas.h"

#include <algorithm>

CDibCanvas::CDibCanvas(int width, int height) : m_width(width), m_height(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    m_dc = CreateCompatibleDC(nullptr);
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
    if (m_bits) std::fill(m_bits, m_bits + width * height, kWhite);
}

CDibCanvas::~CDibCanvas() {
    SelectObject(m_dc, m_oldBitmap);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
}

uint32_t CDibCanvas::Pixel(int x, int y) const {
    GdiFlush();
    return m_bits[y * m_width + x] & 0xFFFFFF;
}

RECT CDibCanvas::InkIn(const RECT& area, int* others, uint32_t colour) const {
    GdiFlush();
    RECT ink = {m_width, m_height, 0, 0};
    int count = 0;
    for (int y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, m_height); ++y)
        for (int x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, m_width); ++x) {
            const uint32_t pixel = m_bits[y * m_width + x] & 0xFFFFFF;
            if (pixel == kWhite) continue;
            if (pixel != colour) ++count;
            ink.left = std::min<LONG>(ink.left, x);
            ink.top = std::min<LONG>(ink.top, y);
            ink.right = std::max<LONG>(ink.right, x + 1);
            ink.bottom = std::max<LONG>(ink.bottom, y + 1);
        }
    if (others) *others = count;
    if (ink.right <= ink.left) return RECT{};
    return ink;
}
