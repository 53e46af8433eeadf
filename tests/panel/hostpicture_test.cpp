// Pictures between two hosts with Dromlet.dll, Alice and Bob, through the
// talk relay and a real tunnel: a bitmap pasted on Alice's panel arrives on
// Bob's with its size and its pixels; either side may cancel or remove it,
// and each side's temporary bitmap file goes with its item.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/utf8conversion.h"
#include "host/program/scripttokens.h"
#include "tests/common/relayprocess.h"
#include "tests/common/shelllog.h"
#include "tests/common/topdowndib.h"
#include "tests/host/program/hostprocess.h"

namespace {

// The test picture's colour at (x, y) from its top, 0x00RRGGBB: bands that
// show rows and columns in the wrong place or order.
uint32_t ColourAt(int x, int y) {
    return uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 | uint32_t(((x + y) * 3) & 0xFF);
}

// A 24-bit bitmap file of the pattern, bottom-up or top-down.
bool WritePicture(const std::wstring& path, int width, int height, bool topDown) {
    const DWORD stride = (DWORD(width) * 3 + 3) & ~3u;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = topDown ? -height : height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + stride * DWORD(height);
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    for (int stored = 0; stored < height; ++stored) {
        const int y = topDown ? stored : height - 1 - stored;
        std::string row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const uint32_t c = ColourAt(x, y);
            row[size_t(x) * 3] = char(c & 0xFF), row[size_t(x) * 3 + 1] = char(c >> 8), row[size_t(x) * 3 + 2] = char(c >> 16);
        }
        bytes += row;
    }
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(out, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(out);
    return ok;
}

// How many pixels of the bitmap file differ from the pattern; -1 when it
// cannot be read or has another size.
long long PixelsOffPattern(const std::wstring& path, int width, int height) {
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bitmap) return -1;
    BITMAP described = {};
    GetObjectW(bitmap, sizeof(described), &described);
    long long off = -1;
    if (described.bmWidth == width && described.bmHeight == height) {
        BITMAPINFO info = TopDownDibInfo(width, height);
        std::vector<uint32_t> pixels(size_t(width) * height);
        HDC screen = GetDC(nullptr);
        if (GetDIBits(screen, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS) == height) {
            off = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) off += (pixels[size_t(y) * width + x] & 0xFFFFFF) != ColourAt(x, y);
        }
        ReleaseDC(nullptr, screen);
    }
    DeleteObject(bitmap);
    return off;
}

// The image items' temporary bitmap files in the prefix's temporary
// folder; no other test that makes them runs beside this one (the
// clipboard lock).
std::vector<std::wstring> TemporaryBitmaps() {
    WCHAR folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW((std::wstring(folder) + L"Dro*.bmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Alice and Bob, friends of each other, through one relay.
class HostPictures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(0, m_relay.Port()) << m_relay.Error();
        const std::string port = "--port=" + std::to_string(m_relay.Port());
        ASSERT_TRUE(m_alice.StartDefault({port, "--user=alice@example.com/sidebar", "--friend=Bob|bob@example.com/sidebar"}));
        ASSERT_TRUE(m_bob.StartDefault({port, "--user=bob@example.com/sidebar", "--friend=Alice|alice@example.com/sidebar"}));
        ASSERT_FALSE(m_folder.Path().empty());
    }
    void TearDown() override {
        EXPECT_EQ(0, m_alice.Quit());
        EXPECT_EQ(0, m_bob.Quit());
    }

    // Alice pastes a picture file of the pattern and shares it with Bob;
    // answers once Bob lists it.
    void Share(int width, int height, bool topDown, const std::string& heading) {
        const std::wstring picture = m_folder.Path() + L"\\picture.bmp";
        ASSERT_TRUE(WritePicture(picture, width, height, topDown));
        ASSERT_EQ("ok", m_alice.Command("answer-share Bob"));
        ASSERT_EQ("ok", m_alice.Command("paste-picture " + QuoteScriptWord(Utf8FromWide(picture))));
        ASSERT_EQ("ok", m_bob.Command("wait-item " + QuoteScriptWord(heading + " | From Alice") + " 30"));
    }

    // The file that item 0 of host opens: its temporary bitmap file.
    std::wstring OpenedFile(CHostProcess& host) {
        const size_t before = m_shell.WaitForLines(0, 0).size();
        EXPECT_EQ("ok", host.Command("open 0"));
        const std::vector<std::string> lines = m_shell.WaitForLines(before + 1);
        if (lines.size() <= before || lines[before].size() < 2) return std::wstring();
        return WideFromUtf8(lines[before].substr(1, lines[before].size() - 2));
    }

    std::string Line(CHostProcess& host) {
        std::vector<std::string> lines;
        EXPECT_TRUE(host.List(lines));
        return lines.empty() ? std::string() : lines[0];
    }

    CShellLog m_shell;
    CRelayProcess m_relay;
    CHostProcess m_alice, m_bob;
    CTestFolder m_folder{L"hostpicture"};
};

}  // namespace

TEST_F(HostPictures, APastedPictureArrivesWithItsSizeAndPixelsAndRemovalDeletesBothFiles) {
    Share(300, 200, false, "Image: 300x200");
    ASSERT_EQ("ok", m_bob.Command("wait-status 0 " + QuoteScriptWord(" (finished)") + " 15"));
    ASSERT_EQ("ok", m_alice.Command("wait-status 0 " + QuoteScriptWord(" (finished)") + " 15"));
    EXPECT_EQ(0u, Line(m_alice).find("Image: 300x200 | To Bob |  (finished)")) << Line(m_alice);
    EXPECT_EQ(0u, Line(m_bob).find("Image: 300x200 | From Alice |  (finished)")) << Line(m_bob);

    const std::wstring sent = OpenedFile(m_alice);
    const std::wstring received = OpenedFile(m_bob);
    ASSERT_FALSE(sent.empty());
    ASSERT_FALSE(received.empty());
    EXPECT_NE(sent, received);
    EXPECT_EQ(0, PixelsOffPattern(received, 300, 200));
    EXPECT_EQ(0, PixelsOffPattern(sent, 300, 200));

    ASSERT_EQ("ok", m_bob.Command("remove 0"));
    ASSERT_EQ("ok", m_alice.Command("remove 0"));
    EXPECT_FALSE(FileExists(received));
    EXPECT_FALSE(FileExists(sent));
}

TEST_F(HostPictures, ATopDownPictureArrivesTheRightWayUpWithTheSameHeading) {
    Share(300, 200, true, "Image: 300x200");
    ASSERT_EQ("ok", m_bob.Command("wait-status 0 " + QuoteScriptWord(" (finished)") + " 15"));
    const std::wstring received = OpenedFile(m_bob);
    EXPECT_EQ(0, PixelsOffPattern(received, 300, 200));
}

// A picture large enough that the transfer is still under way when one side
// cancels; the other side's transfer then ends in an error, and each file
// goes with its item.
TEST_F(HostPictures, EitherSideCancelsWhileThePictureMovesAndTheOtherSeesAnError) {
    for (const bool bobCancels : {true, false}) {
        SCOPED_TRACE(bobCancels ? "Bob cancels" : "Alice cancels");
        const std::vector<std::wstring> before = TemporaryBitmaps();
        Share(4000, 3000, false, "Image: 4000x3000");
        CHostProcess& canceller = bobCancels ? m_bob : m_alice;
        CHostProcess& other = bobCancels ? m_alice : m_bob;
        ASSERT_EQ("ok", canceller.Command("invoke 0 4"));  // "&Cancel" while the file moves
        ASSERT_EQ("ok", other.Command("wait-status 0 " + QuoteScriptWord(" (error)") + " 15"));
        const std::string line = Line(other);
        EXPECT_NE(std::string::npos, line.find("Image: 4000x3000 | ")) << line;
        ASSERT_EQ("ok", other.Command("remove 0"));
        EXPECT_EQ(before, TemporaryBitmaps());  // both sides' files went with their items
    }
}
