#include "support/iconpicture.h"

#include <gtest/gtest.h>

#include "classlib/comptr.h"
#include "resources/resource.h"

namespace {

SIZE IconSize(HICON icon) {
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info)) return {0, 0};
    BITMAP bitmap = {};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return {bitmap.bmWidth, bitmap.bmHeight};
}

HICON IconOf(IPicture* picture) {
    OLE_HANDLE handle = 0;
    SHORT type = 0;
    EXPECT_EQ(S_OK, picture->get_Type(&type));
    EXPECT_EQ(PICTYPE_ICON, type);
    EXPECT_EQ(S_OK, picture->get_Handle(&handle));
    return reinterpret_cast<HICON>(static_cast<UINT_PTR>(handle));
}

}  // namespace

TEST(LoadIconPicture, SizesAsAsked) {
    const struct {
        WORD id;
        int cx, cy;
        LONG expected;
    } cases[] = {
        {IDI_PLUGIN, 32, 32, 32},
        {IDI_PLUGIN_SMALL, 0, 0, 12},  // its own size
        {IDI_TEXT, 16, 16, 16},
        {IDI_FILE, 32, 32, 32},
    };
    for (const auto& c : cases) {
        CComPtr<IPicture> picture;
        picture.Attach(LoadIconPicture(c.id, c.cx, c.cy, 0));
        ASSERT_TRUE(picture) << c.id;
        SIZE size = IconSize(IconOf(picture));
        EXPECT_EQ(c.expected, size.cx) << c.id;
        EXPECT_EQ(c.expected, size.cy) << c.id;
    }
}

TEST(LoadIconPicture, OwnedIconGoesWithThePicture) {
    IPicture* picture = LoadIconPicture(IDI_PLUGIN_SMALL, 0, 0, 0);
    ASSERT_NE(nullptr, picture);
    HICON icon = IconOf(picture);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    picture->Release();
    EXPECT_FALSE(GetIconInfo(icon, &info));
}

TEST(LoadIconPicture, SharedIconOutlivesThePicture) {
    IPicture* picture = LoadIconPicture(IDI_URL, 16, 16, LR_SHARED);
    ASSERT_NE(nullptr, picture);
    HICON icon = IconOf(picture);
    picture->Release();
    EXPECT_EQ(16, IconSize(icon).cx);
    // The same shared copy comes back for the same resource and size.
    EXPECT_EQ(icon, LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_URL), IMAGE_ICON, 16, 16, LR_SHARED));
}

TEST(LoadIconPicture, MissingIconGivesNull) {
    EXPECT_EQ(nullptr, LoadIconPicture(99, 16, 16, 0));
    EXPECT_EQ(nullptr, LoadIconPicture(99, 16, 16, LR_SHARED));
}
