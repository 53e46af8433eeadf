// The module's resources as the code and the host find them: the dialog
// template read byte by byte, the pictures read pixel by pixel, and the
// registry script, type library and strings read from Dromlet.dll itself.
#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "classlib/atlstring.h"
#include "resources/resource.h"
#include "tests/common/testpaths.h"

namespace {

HMODULE ThisProgram() { return GetModuleHandleW(nullptr); }

// The bytes of one resource, or an empty vector when it is missing.
std::vector<BYTE> ResourceBytes(HMODULE module, PCWSTR type, UINT id) {
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!info) return {};
    HGLOBAL data = LoadResource(module, info);
    const BYTE* bytes = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
    if (!bytes) return {};
    return std::vector<BYTE>(bytes, bytes + SizeofResource(module, info));
}

// Dromlet.dll mapped as data: its resources without running its code.
class DromletDll : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = BuiltDllPath();
        ASSERT_FALSE(m_path.empty()) << "DROMLET_DLL is not set";
        m_dll = LoadLibraryExW(m_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, m_dll) << "cannot load " << std::string(m_path.begin(), m_path.end());
    }
    void TearDown() override {
        if (m_dll) FreeLibrary(m_dll);
    }
    std::wstring m_path;
    HMODULE m_dll = nullptr;
};

// ---------------------------------------------------------------------------
// Dialog template

struct DialogItem {
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    DWORD id;
    std::wstring className, text;
    WORD extraBytes;
};

struct DialogEx {
    WORD version, signature;
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    std::wstring menu, className, caption;
    WORD pointSize = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::wstring face;
    std::vector<DialogItem> items;
};

// Reads a DLGTEMPLATEEX and its DLGITEMTEMPLATEEX entries, checking every
// read against the resource's size.
class DialogReader {
public:
    explicit DialogReader(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}

    bool Read(DialogEx& d) {
        d.version = Word();
        d.signature = Word();
        d.helpId = Dword();
        d.exStyle = Dword();
        d.style = Dword();
        WORD count = Word();
        d.x = Short(); d.y = Short(); d.cx = Short(); d.cy = Short();
        d.menu = SzOrOrd(false);
        d.className = SzOrOrd(false);
        d.caption = String();
        if (d.style & (DS_SETFONT | DS_SHELLFONT)) {
            d.pointSize = Word();
            d.weight = Word();
            d.italic = Byte();
            d.charset = Byte();
            d.face = String();
        }
        for (WORD i = 0; i < count && m_ok; ++i) {
            Align();
            DialogItem item;
            item.helpId = Dword();
            item.exStyle = Dword();
            item.style = Dword();
            item.x = Short(); item.y = Short(); item.cx = Short(); item.cy = Short();
            item.id = Dword();
            item.className = SzOrOrd(true);
            item.text = SzOrOrd(false);
            item.extraBytes = Word();
            m_pos += item.extraBytes;
            d.items.push_back(item);
        }
        return m_ok && m_pos <= m_bytes.size();
    }

private:
    bool Has(size_t n) {
        if (m_pos + n > m_bytes.size()) m_ok = false;
        return m_ok;
    }
    BYTE Byte() { return Has(1) ? m_bytes[m_pos++] : 0; }
    WORD Word() {
        if (!Has(2)) return 0;
        WORD v = WORD(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    DWORD Dword() {
        DWORD low = Word();
        return low | (DWORD(Word()) << 16);
    }
    void Align() { m_pos = (m_pos + 3) & ~size_t(3); }
    std::wstring String() {
        std::wstring s;
        for (WORD c = Word(); m_ok && c != 0; c = Word()) s += wchar_t(c);
        return s;
    }
    // A name or an ordinal; the predefined control classes come out by name.
    std::wstring SzOrOrd(bool isClass) {
        if (!Has(2)) return {};
        WORD first = WORD(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
        if (first != 0xFFFF) return String();
        m_pos += 2;
        WORD ordinal = Word();
        static const PCWSTR kClasses[] = {L"Button", L"Edit", L"Static", L"ListBox", L"ScrollBar", L"ComboBox"};
        if (isClass && ordinal >= 0x80 && ordinal <= 0x85) return kClasses[ordinal - 0x80];
        return L"#" + std::to_wstring(ordinal);
    }

    const std::vector<BYTE>& m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

struct ExpectedControl {
    DWORD id;
    PCWSTR className;
    PCWSTR text;
    short x, y, cx, cy;
    DWORD style, exStyle;
};

const ExpectedControl kShareItemControls[] = {
    {IDC_ITEM_LABEL, L"Static", L"Share the following &item:", 6, 6, 174, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS, 0},
    {IDC_PREVIEW, L"Static", L"", 6, 18, 180, 120, WS_CHILD | WS_GROUP, 0},
    {0xFFFFFFFF, L"Static", L"&With your chat friend:", 192, 6, 94, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 0},
    {IDC_FRIEND_LIST, L"SysListView32", L"", 192, 18, 90, 120,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_SMALLICON | LVS_SINGLESEL | LVS_AUTOARRANGE | LVS_ALIGNLEFT,
     WS_EX_CLIENTEDGE},
    {IDOK, L"Button", L"&Share", 96, 144, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {IDCANCEL, L"Button", L"&Cancel", 156, 144, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0},
};

TEST(ShareItemDialog, TemplateHeader) {
    std::vector<BYTE> bytes = ResourceBytes(ThisProgram(), RT_DIALOG, IDD_SHARE_ITEM);
    ASSERT_FALSE(bytes.empty());
    DialogEx d;
    ASSERT_TRUE(DialogReader(bytes).Read(d)) << "the template is cut short";

    EXPECT_EQ(1, d.version);
    EXPECT_EQ(0xFFFF, d.signature) << "not an extended template";
    EXPECT_EQ(0u, d.helpId);
    // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_SETFONT
    EXPECT_EQ(0x90C80840u, d.style);
    EXPECT_EQ(DWORD(WS_EX_TOPMOST), d.exStyle);
    EXPECT_EQ(0, d.x);
    EXPECT_EQ(0, d.y);
    EXPECT_EQ(287, d.cx);
    EXPECT_EQ(162, d.cy);
    EXPECT_EQ(L"", d.menu);
    EXPECT_EQ(L"", d.className) << "the dialog uses the system dialog class";
    EXPECT_EQ(L"Share Item", d.caption);
    EXPECT_EQ(8, d.pointSize);
    EXPECT_EQ(L"MS Sans Serif", d.face);
    EXPECT_EQ(0, d.italic);
}

TEST(ShareItemDialog, ControlsInTabOrder) {
    std::vector<BYTE> bytes = ResourceBytes(ThisProgram(), RT_DIALOG, IDD_SHARE_ITEM);
    ASSERT_FALSE(bytes.empty());
    DialogEx d;
    ASSERT_TRUE(DialogReader(bytes).Read(d)) << "the template is cut short";
    ASSERT_EQ(std::size(kShareItemControls), d.items.size());

    for (size_t i = 0; i < d.items.size(); ++i) {
        const DialogItem& item = d.items[i];
        const ExpectedControl& e = kShareItemControls[i];
        SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(e.id));
        EXPECT_EQ(e.id, item.id);
        EXPECT_EQ(0, _wcsicmp(e.className, item.className.c_str()))
            << "class " << std::string(item.className.begin(), item.className.end());
        EXPECT_EQ(std::wstring(e.text), item.text);
        EXPECT_EQ(e.x, item.x);
        EXPECT_EQ(e.y, item.y);
        EXPECT_EQ(e.cx, item.cx);
        EXPECT_EQ(e.cy, item.cy);
        EXPECT_EQ(e.style, item.style) << std::hex << "expected 0x" << e.style << ", got 0x" << item.style;
        EXPECT_EQ(e.exStyle, item.exStyle);
        EXPECT_EQ(0u, item.helpId);
        EXPECT_EQ(0, item.extraBytes);
    }
}

INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST(ShareItemDialog, CreatesWithEveryControl) {
    INITCOMMONCONTROLSEX init = {sizeof(init), ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&init));
    HWND dialog = CreateDialogParamW(ThisProgram(), MAKEINTRESOURCEW(IDD_SHARE_ITEM), nullptr, NoDialogProc, 0);
    ASSERT_NE(nullptr, dialog) << "error " << GetLastError();

    WCHAR text[64] = {};
    GetWindowTextW(dialog, text, 64);
    EXPECT_STREQ(L"Share Item", text);
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(MAKELONG(IDOK, DC_HASDEFID), SendMessageW(dialog, DM_GETDEFID, 0, 0));

    // The children come in template order, and each answers to its id.
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const ExpectedControl& e : kShareItemControls) {
        int id = static_cast<int>(e.id);
        SCOPED_TRACE("id " + std::to_string(id));
        HWND control = GetDlgItem(dialog, id);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(control, child) << "out of order";
        WCHAR className[64] = {};
        GetClassNameW(control, className, 64);
        EXPECT_EQ(0, _wcsicmp(e.className, className));
        EXPECT_EQ((e.style & WS_VISIBLE) != 0, IsWindowVisible(control) != FALSE);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(nullptr, child) << "more children than the template names";

    // Tab goes round the list and the two buttons only.
    HWND list = GetDlgItem(dialog, IDC_FRIEND_LIST);
    HWND share = GetDlgItem(dialog, IDOK);
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    EXPECT_EQ(share, GetNextDlgTabItem(dialog, list, FALSE));
    EXPECT_EQ(cancel, GetNextDlgTabItem(dialog, share, FALSE));
    EXPECT_EQ(list, GetNextDlgTabItem(dialog, cancel, FALSE));

    DestroyWindow(dialog);
}

// ---------------------------------------------------------------------------
// Friend status images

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
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = bm.bmWidth;
    info.bmiHeader.biHeight = -bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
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
    // disc's colour without its white marks or the soft edge.
    double DiscHue(int index) const {
        double r = 0, g = 0, b = 0;
        int n = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = index * 14; x < index * 14 + 14; ++x) {
                const RGBQUAD& p = m_pixels.At(x, y);
                double hue, saturation;
                HueOf(p.rgbRed, p.rgbGreen, p.rgbBlue, hue, saturation);
                if (p.rgbReserved < 200 || saturation < 0.5) continue;
                r += p.rgbRed; g += p.rgbGreen; b += p.rgbBlue;
                ++n;
            }
        if (n < 40) return -1;  // hardly any disc at all
        double hue, saturation;
        HueOf(r / n, g / n, b / n, hue, saturation);
        return hue;
    }

    int WhitishPixels(int index, int top, int bottom) const {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = index * 14; x < index * 14 + 14; ++x) n += IsWhitish(m_pixels.At(x, y));
        return n;
    }

    HBITMAP m_bitmap = nullptr;
    Pixels m_pixels;
};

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
        int left = i * 14;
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
    for (int y = 6; y <= 7; ++y)
        for (int x = 28 + 4; x <= 28 + 9; ++x) EXPECT_TRUE(IsWhitish(m_pixels.At(x, y))) << x << "," << y;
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

// ---------------------------------------------------------------------------
// Icons

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInRes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

struct IconGroup {
    UINT id;
    std::vector<int> sizes;
};

const IconGroup kIconGroups[] = {
    {IDI_PLUGIN, {16, 32}}, {IDI_PLUGIN_SMALL, {12}}, {IDI_TEXT, {16, 32}},
    {IDI_URL, {16, 32}},    {IDI_IMAGE, {16, 32}},    {IDI_FILE, {16, 32}},
};

bool MaskBit(const BYTE* mask, int size, int x, int y) {
    int stride = (size + 31) / 32 * 4;
    return (mask[size_t(size - 1 - y) * stride + x / 8] & (0x80 >> (x % 8))) != 0;
}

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
            EXPECT_EQ(2 * size, bih.biHeight);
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

// ---------------------------------------------------------------------------
// Registry script

// One key of a registrar script: `[NoRemove|ForceRemove|Delete] [val] name
// [= type value] [{ subkeys }]`.
struct ScriptKey {
    std::string flag, name, type, value;
    bool isValue = false;
    bool hasDefault = false;
    std::vector<ScriptKey> keys;
    const ScriptKey* Find(const std::string& wanted) const {
        for (const ScriptKey& k : keys)
            if (_stricmp(k.name.c_str(), wanted.c_str()) == 0) return &k;
        return nullptr;
    }
};

class ScriptParser {
public:
    explicit ScriptParser(std::string text) : m_text(std::move(text)) {}

    // The root keys (HKCR and the like) with everything below them.
    bool Parse(ScriptKey& top, std::string& error) {
        if (!Keys(top, false)) {
            error = m_error + " near offset " + std::to_string(m_pos);
            return false;
        }
        return true;
    }

private:
    enum Kind { kEnd, kWord, kQuoted, kOpen, kClose, kEquals };

    // Tokens are separated by white space, as the registrar reads them: a
    // braced CLSID is a name, only a lone brace opens or closes a block.
    Kind Next(std::string& token) {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        token.clear();
        if (m_pos >= m_text.size()) return kEnd;
        if (m_text[m_pos] == '\'') {
            for (++m_pos; m_pos < m_text.size(); ++m_pos) {
                if (m_text[m_pos] == '\'') {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\'') {
                        token += '\'';
                        ++m_pos;
                        continue;
                    }
                    ++m_pos;
                    return kQuoted;
                }
                token += m_text[m_pos];
            }
            m_error = "unterminated quote";
            return kEnd;
        }
        while (m_pos < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            token += m_text[m_pos++];
        if (token == "{") return kOpen;
        if (token == "}") return kClose;
        if (token == "=") return kEquals;
        return kWord;
    }

    Kind Peek() {
        size_t saved = m_pos;
        std::string ignored;
        Kind kind = Next(ignored);
        m_pos = saved;
        return kind;
    }

    bool Fail(const char* what) {
        if (m_error.empty()) m_error = what;
        return false;
    }

    bool Keys(ScriptKey& parent, bool inBraces) {
        for (;;) {
            std::string token;
            Kind kind = Next(token);
            if (kind == kEnd) return inBraces ? Fail("missing }") : m_error.empty();
            if (kind == kClose) return inBraces ? true : Fail("unmatched }");
            if (kind != kWord && kind != kQuoted) return Fail("expected a key name");
            ScriptKey key;
            if (kind == kWord && (token == "NoRemove" || token == "ForceRemove" || token == "Delete")) {
                key.flag = token;
                kind = Next(token);
            }
            if (kind == kWord && token == "val") {
                key.isValue = true;
                kind = Next(token);
            }
            if (kind != kWord && kind != kQuoted) return Fail("expected a key name");
            key.name = token;
            if (Peek() == kEquals) {
                Next(token);
                if (Next(key.type) != kWord) return Fail("expected a value type");
                Kind valueKind = Next(key.value);
                if (valueKind != kQuoted && valueKind != kWord) return Fail("expected a value");
                key.hasDefault = true;
            }
            if (Peek() == kOpen) {
                Next(token);
                if (!Keys(key, true)) return false;
            }
            parent.keys.push_back(std::move(key));
        }
    }

    std::string m_text;
    size_t m_pos = 0;
    std::string m_error;
};

using RegistryScript = DromletDll;

TEST_F(RegistryScript, RegistersTheClassAndRemovesOnlyIt) {
    std::vector<BYTE> bytes = ResourceBytes(m_dll, L"REGISTRY", IDR_PLUGIN);
    ASSERT_FALSE(bytes.empty()) << "no REGISTRY resource " << IDR_PLUGIN;
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(std::string::npos, text.find('\0')) << "the script is not plain text";

    ScriptKey top;
    std::string error;
    ASSERT_TRUE(ScriptParser(text).Parse(top, error)) << error;

    // Only HKCR\CLSID is touched, and CLSID itself is never removed.
    ASSERT_EQ(1u, top.keys.size());
    EXPECT_EQ("HKCR", top.keys[0].name);
    ASSERT_EQ(1u, top.keys[0].keys.size());
    const ScriptKey& clsidRoot = top.keys[0].keys[0];
    EXPECT_EQ("CLSID", clsidRoot.name);
    EXPECT_EQ("NoRemove", clsidRoot.flag);
    EXPECT_FALSE(clsidRoot.hasDefault);

    // Our class: rewritten whole on every registration.
    ASSERT_EQ(1u, clsidRoot.keys.size());
    const ScriptKey& clsid = clsidRoot.keys[0];
    EXPECT_EQ(0, _stricmp("{BEDA5344-F34E-4B27-B8A1-3E193FD92051}", clsid.name.c_str())) << clsid.name;
    EXPECT_EQ("ForceRemove", clsid.flag);
    EXPECT_FALSE(clsid.isValue);
    ASSERT_TRUE(clsid.hasDefault);
    EXPECT_EQ("s", clsid.type);
    EXPECT_EQ("Dromlet", clsid.value);

    const struct {
        const char* key;
        const char* value;
    } subkeys[] = {
        {"InprocServer32", "%MODULE%"},
        {"Description", "Share links, pictures and much more with your chat friends."},
    };
    EXPECT_EQ(std::size(subkeys), clsid.keys.size());
    for (const auto& s : subkeys) {
        SCOPED_TRACE(s.key);
        const ScriptKey* key = clsid.Find(s.key);
        ASSERT_NE(nullptr, key);
        EXPECT_EQ(s.key, key->name);
        EXPECT_FALSE(key->isValue) << "a subkey with a default value, not a named value";
        EXPECT_EQ("", key->flag);
        ASSERT_TRUE(key->hasDefault);
        EXPECT_EQ("s", key->type);
        EXPECT_EQ(s.value, key->value);
    }
}

// ---------------------------------------------------------------------------
// Type library and strings of the DLL

using TypeLibrary = DromletDll;

TEST_F(TypeLibrary, NamesTheLibraryAndDeclaresNoTypes) {
    EXPECT_NE(nullptr, FindResourceW(m_dll, MAKEINTRESOURCEW(1), L"TYPELIB"));

    ITypeLib* library = nullptr;
    HRESULT hr = LoadTypeLibEx(m_path.c_str(), REGKIND_NONE, &library);
    ASSERT_EQ(S_OK, hr) << std::hex << hr;

    TLIBATTR* attr = nullptr;
    ASSERT_EQ(S_OK, library->GetLibAttr(&attr));
    const GUID kLibId = {0xBBB5FE40, 0x0200, 0x44E1, {0x92, 0x2A, 0x72, 0xAC, 0xBB, 0x2F, 0xF5, 0x9A}};
    EXPECT_TRUE(IsEqualGUID(kLibId, attr->guid));
    EXPECT_EQ(0, attr->wMajorVerNum);
    EXPECT_EQ(0, attr->wMinorVerNum);
    EXPECT_EQ(0x0409u, attr->lcid);
    EXPECT_EQ(SYS_WIN32, attr->syskind);
    library->ReleaseTLibAttr(attr);

    BSTR name = nullptr;
    ASSERT_EQ(S_OK, library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr));
    EXPECT_STREQ(L"DromletLib", name);
    SysFreeString(name);

    EXPECT_EQ(0u, library->GetTypeInfoCount());
    library->Release();
}

using DllStrings = DromletDll;

TEST_F(DllStrings, ToHeading) {
    CString text;
    ASSERT_TRUE(text.LoadString(m_dll, IDS_TO));
    EXPECT_STREQ(L"To %1", text);
}

}  // namespace
