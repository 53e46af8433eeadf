// The icon groups: each size read from the group directory and its image,
// then loaded through LoadImage.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/resources/resourcebytes.h"

namespace {

// The group directory as it is stored: a header, then one entry per image.
#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInRes;
    WORD id;  // of the RT_ICON resource holding the image
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

struct IconGroup {
    UINT id;
    std::vector<int> sizes;  // smallest first
};

const IconGroup kIconGroups[] = {
    {IDI_PLUGIN, {16, 32}}, {IDI_PLUGIN_SMALL, {12}}, {IDI_TEXT, {16, 32}},
    {IDI_URL, {16, 32}},    {IDI_IMAGE, {16, 32}},    {IDI_FILE, {16, 32}},
};

// Whether the AND mask leaves pixel (x, y) of a square icon transparent.
// Its rows are bottom-up, each padded to 32 bits.
bool MaskBit(const BYTE* mask, int size, int x, int y) {
    int stride = (size + 31) / 32 * 4;
    return (mask[size_t(size - 1 - y) * stride + x / 8] & (0x80 >> (x % 8))) != 0;
}

SIZE IconSize(HICON icon) {
    SIZE size = {};
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info)) return size;
    BITMAP bm = {};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof(bm), &bm)) size = {bm.bmWidth, bm.bmHeight};
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return size;
}

}  // namespace

TEST(IconGroups, SizesAndImages) {
    for (const IconGroup& group : kIconGroups) {
        SCOPED_TRACE("icon group " + std::to_string(group.id));
        std::vector<BYTE> dir = ResourceBytes(ThisProgram(), RT_GROUP_ICON, group.id);
        ASSERT_GE(dir.size(), sizeof(GroupIconHeader));
        GroupIconHeader header;
        std::memcpy(&header, dir.data(), sizeof(header));
        EXPECT_EQ(1, header.type);
        ASSERT_EQ(group.sizes.size(), header.count);
        ASSERT_GE(dir.size(), sizeof(header) + header.count * sizeof(GroupIconEntry));

        std::vector<int> sizes;
        for (WORD i = 0; i < header.count; ++i) {
            GroupIconEntry entry;
            std::memcpy(&entry, dir.data() + sizeof(header) + i * sizeof(entry), sizeof(entry));
            SCOPED_TRACE("entry " + std::to_string(i) + ", image " + std::to_string(entry.id));
            EXPECT_EQ(entry.width, entry.height) << "not square";
            EXPECT_EQ(32, entry.bitCount);
            EXPECT_EQ(1, entry.planes);
            sizes.push_back(entry.width);

            // The image it points to: a 32-bit DIB of that size, its corner
            // clear and its middle drawn, in the alpha and in the mask alike.
            std::vector<BYTE> image = ResourceBytes(ThisProgram(), RT_ICON, entry.id);
            ASSERT_EQ(entry.bytesInRes, image.size());
            ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
            BITMAPINFOHEADER bih;
            std::memcpy(&bih, image.data(), sizeof(bih));
            const int size = entry.width;
            EXPECT_EQ(size, bih.biWidth);
            EXPECT_EQ(2 * size, bih.biHeight) << "colour and mask together";
            ASSERT_EQ(32, bih.biBitCount);
            size_t colourBytes = size_t(size) * size * 4;
            size_t maskBytes = size_t((size + 31) / 32 * 4) * size;
            ASSERT_GE(image.size(), bih.biSize + colourBytes + maskBytes);
            const BYTE* colour = image.data() + bih.biSize;
            const BYTE* mask = colour + colourBytes;
            auto alpha = [&](int x, int y) { return colour[(size_t(size - 1 - y) * size + x) * 4 + 3]; };
            EXPECT_EQ(0, alpha(0, 0));
            EXPECT_TRUE(MaskBit(mask, size, 0, 0));
            EXPECT_EQ(255, alpha(size / 2, size / 2));
            EXPECT_FALSE(MaskBit(mask, size, size / 2, size / 2));
        }
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(group.sizes, sizes);
    }
}

TEST(IconGroups, LoadAtEachOfTheirSizes) {
    for (const IconGroup& group : kIconGroups)
        for (int size : group.sizes) {
            SCOPED_TRACE("icon " + std::to_string(group.id) + " at " + std::to_string(size));
            HICON icon = static_cast<HICON>(
                LoadImageW(ThisProgram(), MAKEINTRESOURCEW(group.id), IMAGE_ICON, size, size, 0));
            ASSERT_NE(nullptr, icon);
            SIZE got = IconSize(icon);
            EXPECT_EQ(size, got.cx);
            EXPECT_EQ(size, got.cy);
            DestroyIcon(icon);
        }
}

TEST(IconGroups, SmallPluginIconIsTwelveByDefault) {
    HICON icon = static_cast<HICON>(
        LoadImageW(ThisProgram(), MAKEINTRESOURCEW(IDI_PLUGIN_SMALL), IMAGE_ICON, 0, 0, 0));
    ASSERT_NE(nullptr, icon);
    SIZE got = IconSize(icon);
    EXPECT_EQ(12, got.cx);
    EXPECT_EQ(12, got.cy);
    DestroyIcon(icon);
}
