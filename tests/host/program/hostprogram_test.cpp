// One host program with the test plug-in, driven through its script
// channel: the panel as listed and drawn, drops, pastes through the real
// clipboard, the item and panel menus through real popup menus, the
// details pane, removal with the item's veto, and the plug-in's dialogs
// answered through window messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "classlib/utf8conversion.h"
#include "host/program/scripttokens.h"
#include "tests/common/filebytes.h"
#include "tests/common/shelllog.h"
#include "tests/host/program/hostprocess.h"

namespace {

constexpr char kNoRelay[] = "--no-relay";

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadFileText(const std::wstring& path) { return ReadWholeFile(path).value_or(std::string()); }

// Writes a 4 x 3 bitmap file of one colour.
void WriteBitmap(const std::wstring& path, COLORREF color) {
    const int width = 4, height = 3;
    const DWORD stride = (width * 3 + 3) & ~3;
    std::vector<BYTE> bits(stride * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* p = &bits[y * stride + x * 3];
            p[0] = GetBValue(color);
            p[1] = GetGValue(color);
            p[2] = GetRValue(color);
        }
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = static_cast<DWORD>(bits.size());
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof(header) + sizeof(info);
    header.bfSize = header.bfOffBits + static_cast<DWORD>(bits.size());
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    bytes.append(reinterpret_cast<const char*>(bits.data()), bits.size());
    WriteBytes(path, bytes);
}

void WriteFileText(const std::wstring& path, const std::string& text) {
    WriteBytes(path, text);
}

class HostProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()) << "no test folder"; }
    std::wstring Path(const wchar_t* name) const { return m_folder.Path() + L"\\" + name; }
    std::string PathUtf8(const wchar_t* name) const { return Utf8FromWide(Path(name)); }

    CTestFolder m_folder{L"hostprogram"};
};

}  // namespace

TEST_F(HostProgram, ListsAndDrawsTheHintThenDroppedAndPastedItems) {
    CHostProcess host;
    ASSERT_TRUE(host.Start({kNoRelay}));
    EXPECT_EQ("ok Test Panel", host.Command("title"));
    std::vector<std::string> lines;
    ASSERT_TRUE(host.List(lines));
    ASSERT_EQ(1u, lines.size());
    // The hint's own Draw ran: its grey text is on the panel.
    EXPECT_EQ("Drop or paste text here & share it. |  | ", lines[0]);
    ASSERT_EQ("ok", host.Command("screenshot " + PathUtf8(L"hint.bmp")).substr(0, 2));
    EXPECT_GT(CountPixels(Path(L"hint.bmp"), RGB(0x99, 0x99, 0x99)), 20);

    WriteFileText(Path(L"notes.txt"), "notes");
    EXPECT_EQ("ok copy", host.Command("drop-file " + PathUtf8(L"notes.txt")));
    WriteBitmap(Path(L"red.bmp"), RGB(200, 0, 0));
    EXPECT_EQ("ok", host.Command("paste-picture " + PathUtf8(L"red.bmp")));
    EXPECT_EQ("ok", host.Command("paste-file " + PathUtf8(L"notes.txt")));
    ASSERT_TRUE(host.List(lines));
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("notes.txt | Pasted file | (finished)", lines[0]);
    EXPECT_EQ("Picture 4 x 3 | Pasted picture | (finished)", lines[1]);
    EXPECT_EQ("notes.txt | Dropped file | (finished)", lines[2]);
    EXPECT_EQ("ok notes.txt | Dropped file | (finished)", host.Command("item 2"));
    EXPECT_EQ("error no item 3 (the panel lists 3)", host.Command("item 3"));
    EXPECT_EQ(0, host.Quit());
}

TEST_F(HostProgram, WithoutDropSupportTheHintSaysPasteAndNothingIsDropped) {
    CHostProcess host;
    ASSERT_TRUE(host.Start({kNoRelay, "--no-drop"}));
    EXPECT_EQ("ok Paste text here & share it. |  | ", host.Command("item 0"));
    EXPECT_EQ("error the plug-in takes no drops", host.Command("drop-file C:\\x.txt"));
    EXPECT_EQ(0, host.Quit());
}

TEST_F(HostProgram, MenusDetailsSaveAndRemoval) {
    CHostProcess host;
    ASSERT_TRUE(host.Start({kNoRelay}));
    WriteFileText(Path(L"keep.txt"), "k");
    WriteFileText(Path(L"plain.txt"), "p");
    ASSERT_EQ("ok", host.Command("paste-file " + PathUtf8(L"keep.txt")));
    ASSERT_EQ("ok", host.Command("paste-file " + PathUtf8(L"plain.txt")));
    EXPECT_EQ("ok 1=\"&Open\" 2=\"&Copy\" 3=\"&Save...\" 4=\"&Remove\"", host.Command("menu-entries 0"));
    EXPECT_EQ("ok 100=\"&Paste\" 101=\"&Remove All\"", host.Command("menu-entries panel"));

    // The details pane hosts the item's view, which draws itself blue.
    EXPECT_EQ("ok plain.txt", host.Command("details 0"));
    ASSERT_EQ("ok", host.Command("screenshot " + PathUtf8(L"details.bmp")).substr(0, 2));
    EXPECT_GT(CountPixels(Path(L"details.bmp"), RGB(10, 120, 200)), 1000);

    // Save... from the real popup menu, the save dialog answered with a path.
    EXPECT_EQ("ok &Save...", host.Command("save 0 " + PathUtf8(L"saved.txt")));
    EXPECT_EQ("plain.txt", ReadFileText(Path(L"saved.txt")));
    EXPECT_EQ("ok 0", host.Command("pending-answers"));
    // Saving over it asks first, in a box of the save dialog's own.
    EXPECT_EQ("ok", host.Command("answer-message yes"));
    EXPECT_EQ("ok &Save...", host.Command("save 1 " + PathUtf8(L"saved.txt")));
    EXPECT_EQ("keep.txt", ReadFileText(Path(L"saved.txt")));
    // The box's lines come escaped on one answer line.
    const std::string prompt = host.Command("last-answer");
    EXPECT_EQ("ok message: ", prompt.substr(0, 12));
    EXPECT_NE(std::string::npos, prompt.find("\\n")) << prompt;
    EXPECT_EQ("ok 0", host.Command("pending-answers"));

    // The item vetoes its removal through the host; its own Remove asks too.
    EXPECT_EQ("ok refused", host.Command("remove 1"));
    EXPECT_EQ("ok &Remove", host.Command("menu 1 &Remove"));
    EXPECT_EQ("ok 2", host.Command("count"));
    EXPECT_EQ("ok &Remove", host.Command("menu 0 Remove"));
    EXPECT_EQ("ok keep.txt | Pasted file | (finished)", host.Command("item 0"));
    EXPECT_EQ("ok refused", host.Command("remove-all"));
    // The panel's own Remove All does not ask the items.
    EXPECT_EQ("ok &Remove All", host.Command("menu panel \"Remove All\""));
    EXPECT_EQ("ok Drop or paste text here & share it. |  | ", host.Command("item 0"));
    EXPECT_EQ("error HRESULT 0x80070490", "error HRESULT " + host.Command("menu panel Nothing").substr(6, 10));
    EXPECT_EQ(0, host.Quit());
}

TEST_F(HostProgram, ShareDialogAndMessageBoxAreAnsweredThroughTheirWindows) {
    CHostProcess host;
    ASSERT_TRUE(host.Start({kNoRelay, "--user=me@example.com", "--friend=Bob|bob@example.com",
                            "--friend=Away|away@example.com|no", "--friend=Carol|carol@example.com|yes|1"}));
    EXPECT_EQ("ok", host.Command("answer-share-cancel"));
    EXPECT_EQ("ok S_FALSE", host.Command("paste-text hello"));
    EXPECT_EQ("ok Share Item: [Bob, Carol] cancelled", host.Command("last-answer"));

    // Without a relay the send fails and the plug-in says so in a box.
    EXPECT_EQ("ok", host.Command("answer-share Carol"));
    EXPECT_EQ("ok", host.Command("answer-message ok"));
    EXPECT_EQ("error 0x800708CA", host.Command("paste-text hello"));
    EXPECT_EQ("ok message: Test Plug-in | Could not send to Carol (0x800708CA).", host.Command("last-answer"));
    EXPECT_EQ("ok 0", host.Command("pending-answers"));

    // An empty clipboard gives the plug-in's message box.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ("ok", host.Command("answer-message ok"));
    EXPECT_EQ("ok", host.Command("invoke panel 100"));
    EXPECT_EQ("ok message: Test Plug-in | There's nothing on the Clipboard!", host.Command("last-answer"));
    EXPECT_EQ(0, host.Quit());
}

TEST_F(HostProgram, BadCommandsAreAnsweredWithErrors) {
    CHostProcess host;
    ASSERT_TRUE(host.Start({kNoRelay}));
    EXPECT_EQ("error unknown command frobnicate (try help)", host.Command("frobnicate"));
    EXPECT_EQ("error unterminated quote", host.Command("paste-text \"open"));
    EXPECT_EQ("error usage: answer-message ok|cancel|yes|no|abort|retry|ignore", host.Command("answer-message maybe"));
    EXPECT_EQ("error timed out", host.Command("wait-count 5 0.2"));
    EXPECT_EQ("ok", host.Command("wait-count 1 1"));
    EXPECT_EQ("error 0x80070002 cannot make the data", host.Command("paste-picture " + PathUtf8(L"none.bmp")));
    WriteFileText(Path(L"text.bmp"), std::string(100, 'x'));
    EXPECT_EQ("error 0x8007000B cannot make the data", host.Command("paste-picture " + PathUtf8(L"text.bmp")));
    EXPECT_EQ(0, host.Quit());
}

// The item's Open hands its file to the shell; the recorder that the test
// prefix's associations run sees the path exactly, blanks and all.
TEST_F(HostProgram, OpenHandsTheItemsFileToTheShell) {
    CShellLog log;
    CHostProcess host;
    ASSERT_TRUE(host.Start({kNoRelay}));
    WriteFileText(Path(L"two words & 100%.txt"), "t");
    WriteBitmap(Path(L"a picture (1).bmp"), RGB(0, 0, 200));
    ASSERT_EQ("ok", host.Command("paste-file " + QuoteScriptWord(PathUtf8(L"two words & 100%.txt"))));
    EXPECT_EQ("ok", host.Command("open 0"));
    // One at a time: two recorders started together may write in any order.
    ASSERT_EQ(1u, log.WaitForLines(1).size());
    ASSERT_EQ("ok", host.Command("drop-file " + QuoteScriptWord(PathUtf8(L"a picture (1).bmp"))).substr(0, 2));
    EXPECT_EQ("ok", host.Command("open 0"));
    const std::vector<std::string> lines = log.WaitForLines(2);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("\"" + PathUtf8(L"two words & 100%.txt") + "\"", lines[0]);
    EXPECT_EQ("\"" + PathUtf8(L"a picture (1).bmp") + "\"", lines[1]);
    EXPECT_EQ(0, host.Quit());
}
