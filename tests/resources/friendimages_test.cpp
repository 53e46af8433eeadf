// Bitmap 108, the friend status images: read pixel by pixel, and loaded as
// an image list of 14 x 14 images.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/common/topdowndib.h"
#include "tests/resources/resourcebytes.h"

namespace {

// The bitmap is a strip of square images side by side: a green disc, an
// orange one for away and a red one for unavailable.
constexpr int kImageSide = 14;

struct Pixels {
    int width = 0, height = 0;
    std::vector<RGBQUAD> bgra;  // top-down
    const RGBQUAD& At(int x, int y) const { return bgra[size_t(y) * width + x]; }
};

// The bitmap's pixels as 32-bit top-down BGRA, alpha kept.
Pixels ReadPixels(HBITMAP bitmap) {
    Pixels p;
    BITMAP bm = {};
    if (!GetObjectW(bitmap, sizeof(bm), &bm)) return p;
    BITMAPINFO info = TopDownDibInfo(bm.bmWidth, bm.bmHeight);
    std::vector<RGBQUAD> bits(size_t(bm.bmWidth) * bm.bmHeight);
    HDC screen = GetDC(nullptr);
    int lines = GetDIBits(screen, bitmap, 0, bm.bmHeight, bits.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (lines != bm.bmHeight) return p;
    p.width = bm.bmWidth;
    p.height = bm.bmHeight;
    p.bgra = std::move(bits);
    return p;
}

// Hue in degrees, 0 to 360; saturation 0 to 1.
void HueOf(double r, double g, double b, double& hue, double& saturation) {
    double high = std::max({r, g, b}), low = std::min({r, g, b});
    double range = high - low;
    saturation = high > 0 ? range / high : 0;
    if (range == 0) {
        hue = 0;
        return;
    }
    if (high == r) hue = 60 * std::fmod((g - b) / range + 6, 6.0);
    else if (high == g) hue = 60 * ((b - r) / range + 2);
    else hue = 60 * ((r - g) / range + 4);
}

// Opaque and near white: the marks drawn over a disc.
bool IsWhitish(const RGBQUAD& p) {
    return p.rgbReserved >= 200 && std::min({p.rgbRed, p.rgbGreen, p.rgbBlue}) >= 160;
}

class FriendImages : public ::testing::Test {
protected:
    void SetUp() override {
        m_bitmap = static_cast<HBITMAP>(
            LoadImageW(ThisProgram(), MAKEINTRESOURCEW(IDB_FRIENDS), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        ASSERT_NE(nullptr, m_bitmap);
        m_pixels = ReadPixels(m_bitmap);
        ASSERT_EQ(42, m_pixels.width);
        ASSERT_EQ(14, m_pixels.height);
    }
    void TearDown() override {
        if (m_bitmap) DeleteObject(m_bitmap);
    }

    // Hue of the opaque, saturated pixels of image `index`, averaged: the
    // disc's colour without its white marks or the soft edge. -1 when
    // there is hardly any disc at all.
    double DiscHue(int index) const {
        double r = 0, g = 0, b = 0;
        int n = 0;
        for (int y = 0; y < kImageSide; ++y)
            for (int x = index * kImageSide; x < (index + 1) * kImageSide; ++x) {
                const RGBQUAD& p = m_pixels.At(x, y);
                double hue, saturation;
                HueOf(p.rgbRed, p.rgbGreen, p.rgbBlue, hue, saturation);
                if (p.rgbReserved < 200 || saturation < 0.5) continue;
                r += p.rgbRed; g += p.rgbGreen; b += p.rgbBlue;
                ++n;
            }
        if (n < 40) return -1;
        double hue, saturation;
        HueOf(r / n, g / n, b / n, hue, saturation);
        return hue;
    }

    // How many whitish pixels image `index` has in rows top to bottom - 1.
    int WhitishPixels(int index, int top, int bottom) const {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = index * kImageSide; x < (index + 1) * kImageSide; ++x) n += IsWhitish(m_pixels.At(x, y));
        return n;
    }

    HBITMAP m_bitmap = nullptr;
    Pixels m_pixels;
};

}  // namespace

TEST_F(FriendImages, ThirtyTwoBitsWithAlpha) {
    DIBSECTION dib = {};
    ASSERT_EQ(int(sizeof(dib)), GetObjectW(m_bitmap, sizeof(dib), &dib)) << "not a DIB section";
    EXPECT_EQ(42, dib.dsBm.bmWidth);
    EXPECT_EQ(14, dib.dsBm.bmHeight);
    EXPECT_EQ(32, dib.dsBm.bmBitsPixel);
    EXPECT_EQ(32, dib.dsBmih.biBitCount);
}

TEST_F(FriendImages, ThreeDiscsOnATransparentGround) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        int left = i * kImageSide;
        const int corners[][2] = {{0, 0}, {13, 0}, {0, 13}, {13, 13}};
        for (const auto& c : corners)
            EXPECT_EQ(0, m_pixels.At(left + c[0], c[1]).rgbReserved) << "corner " << c[0] << "," << c[1];
        for (int y = 6; y <= 7; ++y)
            for (int x = left + 6; x <= left + 7; ++x)
                EXPECT_GE(m_pixels.At(x, y).rgbReserved, 200) << "centre " << x << "," << y;
    }
}

TEST_F(FriendImages, GreenOrangeRed) {
    double green = DiscHue(0), orange = DiscHue(1), red = DiscHue(2);
    EXPECT_TRUE(green >= 90 && green <= 150) << "hue " << green;
    EXPECT_TRUE(orange >= 20 && orange <= 50) << "hue " << orange;
    EXPECT_TRUE(red >= 345 || (red >= 0 && red <= 15)) << "hue " << red;
}

TEST_F(FriendImages, WhiteMarksOnAwayAndUnavailableOnly) {
    EXPECT_EQ(0, WhitishPixels(0, 0, 14)) << "the green disc is plain";
    EXPECT_GT(WhitishPixels(1, 0, 14), 0) << "no clock hands on the orange disc";
    // The bar crosses the middle rows of the red disc, and only those.
    const int redLeft = 2 * kImageSide;
    for (int y = 6; y <= 7; ++y)
        for (int x = redLeft + 4; x <= redLeft + 9; ++x) EXPECT_TRUE(IsWhitish(m_pixels.At(x, y))) << x << "," << y;
    EXPECT_EQ(0, WhitishPixels(2, 0, 5));
    EXPECT_EQ(0, WhitishPixels(2, 9, 14));
}

TEST(FriendImageList, LoadsThreeImagesOfFourteen) {
    HIMAGELIST list = ImageList_LoadImageW(ThisProgram(), MAKEINTRESOURCEW(IDB_FRIENDS), 14, 0, CLR_NONE,
                                           IMAGE_BITMAP, LR_CREATEDIBSECTION);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(3, ImageList_GetImageCount(list));
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(14, cx);
    EXPECT_EQ(14, cy);
    ImageList_Destroy(list);
}
