// The text item on the real host ContentItemHelper: made from clipboard
// text through the data chain, described and read back through the XML of
// a talk message, opened through the shell (the shellrecorder fixture),
// copied, edited in its view, and its temporary file's life.
#include "items/textitem.h"

#include <memory>
#include <string>
#include <vector>

#include "classlib/utf8conversion.h"
#include "items/descriptionnames.h"
#include "items/itemfactory.h"
#include "p2p/xml/xmlelement.h"
#include "tests/common/filebytes.h"
#include "tests/common/shelllog.h"
#include "tests/items/itemtest.h"
#include "tests/items/testdata.h"

namespace {

// Line ends, an e acute, two Chinese characters and one outside the Basic
// Multilingual Plane (U+1F600, a surrogate pair).
const std::wstring kWorldText = L"caf\u00E9\r\n\u4E2D\u6587 \U0001F600";

class TextItem : public HostTest {
protected:
    void TearDown() override {
        EXPECT_EQ(S_OK, HostCanUnloadNow());
        HostTest::TearDown();
    }

    // The item's description: one "text" element that carries the text.
    static std::unique_ptr<p2p::XmlElement> Described(ISharedItem* item) { return DescribeInline(item, QN_TEXT); }
    // As it travels in a talk message.
    static std::string Printed(ISharedItem* item) { return Described(item)->Str(); }
};

// The file the recorder was handed: its line is the quoted path.
std::wstring PathOf(const std::string& line) {
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::wstring();
    return WideFromUtf8(line.substr(1, line.size() - 2));
}

std::string FileBytes(const std::wstring& path) { return ReadWholeFile(path).value_or("(missing)"); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

TEST_F(TextItem, ClipboardTextBecomesAnItemWithItsHeadingSnippetAndIcons) {
    const struct {
        const char* name;
        std::wstring unicode;  // offered as CF_UNICODETEXT unless empty
        std::string ansi;      // offered as CF_TEXT unless empty
        std::wstring text;     // the item's text
        std::wstring heading;
    } cases[] = {
        {"every character from CF_UNICODETEXT", kWorldText, "", kWorldText,
         L"Text: caf\u00E9 \u4E2D\u6587 \U0001F600"},
        {"CF_UNICODETEXT before the code page's question marks", kWorldText, std::string("caf?\r\n?? ??\0", 12),
         kWorldText, L"Text: caf\u00E9 \u4E2D\u6587 \U0001F600"},
        {"CF_TEXT alone", L"", std::string("plain\r\ntext\0", 12), L"plain\r\ntext", L"Text: plain text"},
        {"runs of white space collapse in the heading only", std::wstring(L"  two  words\r\n\r\nand\tmore \0", 25),
         "", L"  two  words\r\n\r\nand\tmore ", L"Text: two words and more "},
        {"no further than the first NUL", std::wstring(L"ab\0cd\0", 6), "", L"ab", L"Text: ab"},
        {"CF_TEXT without a NUL ends with its block", L"", "abc", L"abc", L"Text: abc"},
        {"an empty text", L"", std::string("\0", 1), L"", L"Text: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestData* data = nullptr;
        CComPtr<IDataObject> hold = CTestData::Make(&data);
        if (!c.unicode.empty()) data->Offer(CF_UNICODETEXT, std::string(reinterpret_cast<const char*>(c.unicode.data()),
                                                                       c.unicode.size() * sizeof(wchar_t)));
        if (!c.ansi.empty()) data->Offer(CF_TEXT, c.ansi);
        CComPtr<ISharedItem> item = ImportItem(hold);
        ASSERT_TRUE(item);
        const CListEntry entry = ReadListEntry(item);
        EXPECT_EQ(c.heading, entry.heading);
        EXPECT_EQ(c.text, entry.snippet);
        EXPECT_EQ(L"", entry.subtitle);  // local data: no sender
        EXPECT_TRUE(entry.images);
        EXPECT_EQ(Utf8FromWide(c.text), Described(item)->BodyText());  // CR LF and all
    }
}

TEST_F(TextItem, DataWithoutTextIsNotATextItem) {
    CTestData* data = nullptr;
    CComPtr<IDataObject> hold = CTestData::Make(&data);
    data->Offer(CF_HDROP, std::string(20, '\0'));
    ISharedItem* item = reinterpret_cast<ISharedItem*>(1);
    EXPECT_EQ(DV_E_FORMATETC, CreateTextItemFromData(hold, false, &item));
    EXPECT_EQ(2, data->m_requests);  // CF_UNICODETEXT, then CF_TEXT
}

TEST_F(TextItem, ATextTravelsAsUtf8XmlAndArrivesWholeFromItsSender) {
    CTestData* data = nullptr;
    CComPtr<IDataObject> hold = CTestData::Make(&data);
    data->OfferUnicode(kWorldText);
    CComPtr<ISharedItem> sent = ImportItem(hold);
    ASSERT_TRUE(sent);

    const std::string printed = Printed(sent);
    // The wire carries UTF-8 whatever the code page; the parser will hand
    // the line end over as a lone LF.
    EXPECT_NE(std::string::npos, printed.find("caf\xC3\xA9")) << printed;
    EXPECT_NE(std::string::npos, printed.find("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80")) << printed;
    EXPECT_NE(std::string::npos, printed.find("xmlns=\"urn:dromlet:item\"")) << printed;

    CComPtr<IFriend> alice = CTestFriend::Make(L"Alice");
    CComPtr<ISharedItem> received = ReceiveItem(printed, alice);
    ASSERT_TRUE(received);
    const CListEntry entry = ReadListEntry(received);
    EXPECT_EQ(kWorldText, entry.snippet);  // CR LF restored
    EXPECT_EQ(L"Text: caf\u00E9 \u4E2D\u6587 \U0001F600", entry.heading);
    EXPECT_EQ(L"From Alice", entry.subtitle);
    EXPECT_TRUE(entry.images);
    EXPECT_EQ(printed, Printed(received));  // and it would travel on unchanged

    // A bare LF from another writer becomes CR LF as well; an empty body
    // is an empty text.
    CComPtr<ISharedItem> lf = ReceiveItem("<text xmlns='urn:dromlet:item'>a\nb</text>", nullptr);
    ASSERT_TRUE(lf);
    EXPECT_EQ(L"a\r\nb", ReadListEntry(lf).snippet);
    CComPtr<ISharedItem> empty = ReceiveItem("<text xmlns='urn:dromlet:item'/>", nullptr);
    ASSERT_TRUE(empty);
    EXPECT_EQ(L"Text: ", ReadListEntry(empty).heading);
}

TEST_F(TextItem, OnlyATextElementInTheItemNamespaceIsRead) {
    for (const char* text : {"<text>a</text>", "<text xmlns='urn:other'>a</text>", "<url xmlns='urn:dromlet:item'>a</url>"}) {
        std::unique_ptr<p2p::XmlElement> element = p2p::XmlElement::ForStr(text);
        ASSERT_TRUE(element);
        ISharedItem* item = reinterpret_cast<ISharedItem*>(1);
        EXPECT_EQ(E_INVALIDARG, CreateTextItemFromXml(nullptr, element.get(), nullptr, &item)) << text;
    }
    ISharedItem* item = nullptr;
    EXPECT_EQ(E_INVALIDARG, CreateTextItemFromXml(nullptr, nullptr, nullptr, &item));
}

TEST_F(TextItem, OpenWritesTheReceivedTextOnceWithItsLineEndsAndTheItemDeletesIt) {
    const struct {
        const char* name;
        std::wstring text;
        std::string bytes;  // what the file holds
    } cases[] = {
        {"characters no code page but UTF-8 holds", kWorldText,
         "\xEF\xBB\xBF" "caf\xC3\xA9\r\n\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
        {"plain text in the code page, without a mark", L"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (GetACP() == CP_UTF8 && c.bytes[0] == '\xEF') continue;  // there the code page keeps everything
        CTestData* data = nullptr;
        CComPtr<IDataObject> hold = CTestData::Make(&data);
        data->OfferUnicode(c.text);
        CComPtr<ISharedItem> sent = ImportItem(hold);
        ASSERT_TRUE(sent);
        CComPtr<ISharedItem> item = ReceiveItem(Printed(sent), CTestFriend::Make(L"Alice"));
        ASSERT_TRUE(item);

        CShellLog log;
        EXPECT_EQ(S_OK, InvokeCommand(item, MAKEINTRESOURCEA(CMD_OPEN)));
        std::vector<std::string> lines = log.WaitForLines(1);
        ASSERT_EQ(1u, lines.size());
        const std::wstring path = PathOf(lines[0]);
        EXPECT_NE(std::wstring::npos, path.find(L"\\Dro")) << lines[0];
        EXPECT_EQ(L".txt", path.substr(path.size() - 4));
        EXPECT_EQ(c.bytes, FileBytes(path));

        // A second Open hands the same file over again without writing it.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        CloseHandle(file);
        EXPECT_EQ(S_OK, OpenItem(item));
        lines = log.WaitForLines(2);
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(lines[0], lines[1]);
        EXPECT_EQ("", FileBytes(path));

        item.Release();
        EXPECT_FALSE(Exists(path));
    }
}

TEST_F(TextItem, AnOpenThatCouldNotWriteItsFileFailsAndTheNextOneWritesIt) {
    CComPtr<ISharedItem> item = ReceiveItem("<text xmlns='urn:dromlet:item'>kept</text>", nullptr);
    ASSERT_TRUE(item);
    CShellLog log;
    wchar_t saved[MAX_PATH] = {};
    const DWORD savedLength = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", L"C:\\no such folder here\\"));
    const HRESULT failed = OpenItem(item);
    SetEnvironmentVariableW(L"TMP", savedLength ? saved : nullptr);
    EXPECT_TRUE(FAILED(failed)) << std::hex << failed;

    // The temporary folder is back: this Open writes the file and only it
    // reaches the shell.
    EXPECT_EQ(S_OK, OpenItem(item));
    const std::vector<std::string> lines = log.WaitForLines(1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("kept", FileBytes(PathOf(lines[0])));
    Sleep(200);  // a stray second recorder would have written by now
    EXPECT_EQ(1u, log.WaitForLines(1).size());
}

TEST_F(TextItem, CopyPlacesTheTextAsUnicodeAndInTheCodePage) {
    CComPtr<ISharedItem> item =
        ReceiveItem("<text xmlns='urn:dromlet:item'>Hello\nworld \xE4\xB8\xAD\xE6\x96\x87</text>", nullptr);
    ASSERT_TRUE(item);
    EmptyTheClipboard();

    EXPECT_EQ(S_OK, InvokeCommand(item, MAKEINTRESOURCEA(CMD_COPY)));
    const CClipboardTexts copied = ReadClipboardTexts();
    EXPECT_EQ(L"Hello\r\nworld \u4E2D\u6587", copied.unicode);
    EXPECT_EQ("Hello\r\nworld ", copied.ansi.substr(0, 13));  // the rest as the code page has it
}

TEST_F(TextItem, TheMenuKeepsRemoveInADetailsViewAndRemoveGoesThroughTheSite) {
    CComPtr<ISharedItem> item = ReceiveItem("<text xmlns='urn:dromlet:item'>x</text>", nullptr);
    ASSERT_TRUE(item);
    CComPtr<IContextMenu> menu;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)));
    for (UINT flags : {0u, CMF_DETAILSVIEW}) {
        HMENU popup = CreatePopupMenu();
        EXPECT_EQ(S_OK, menu->QueryContextMenu(popup, 0, 1000, 0x7FFF, flags));
        std::vector<UINT> ids;
        for (int i = 0; i < GetMenuItemCount(popup); ++i) ids.push_back(GetMenuItemID(popup, i));
        EXPECT_EQ(std::vector<UINT>({1001, 1002, 0, 1100}), ids) << flags;  // 0: the separator
        EXPECT_EQ(1001u, GetMenuDefaultItem(popup, FALSE, 0));
        DestroyMenu(popup);
    }
    CTestContainer* container = nullptr;
    CComPtr<IItemContainer> hold = CTestContainer::Make(&container);
    container->List(item);
    EXPECT_EQ(S_OK, InvokeCommand(item, MAKEINTRESOURCEA(CMD_REMOVE)));
    EXPECT_EQ(1u, container->m_removed.size());
    EXPECT_TRUE(container->m_listed.empty());
}

TEST_F(TextItem, EachDetailsViewIsNewAndHoldsNoReferenceToTheItem) {
    CComPtr<ISharedItem> item = ReceiveItem("<text xmlns='urn:dromlet:item'>kept</text>", nullptr);
    ASSERT_TRUE(item);
    CComPtr<IContentItemCallbacks> callbacks;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IContentItemCallbacks, reinterpret_cast<void**>(&callbacks)));
    CComPtr<IUnknown> first, second;
    int flags = 0;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    ASSERT_EQ(S_OK, callbacks->CreateDetailsView(nullptr, &flags, &first, &cancel));
    ASSERT_EQ(S_OK, callbacks->CreateDetailsView(nullptr, &flags, &second, &cancel));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.p, second.p);
    EXPECT_EQ(0, flags);
    EXPECT_EQ(VARIANT_FALSE, cancel);
    CComPtr<IDetailsViewFlags> identity;  // the view's identity is its flags interface
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IDetailsViewFlags, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(identity.p), first.p);
    identity.Release();

    // What is not a details view is refused and the text stays.
    CComPtr<ISharedItem> notAView = CTestSharedItem::Make(nullptr);
    EXPECT_EQ(E_INVALIDARG, item->UpdateFromView(notAView));
    EXPECT_EQ(E_INVALIDARG, item->UpdateFromView(nullptr));
    EXPECT_EQ("<text xmlns=\"urn:dromlet:item\">kept</text>", Printed(item));

    callbacks.Release();
    EXPECT_EQ(0u, item.Detach()->Release());  // the views live on without it
    EXPECT_EQ(0u, first.Detach()->Release());
    EXPECT_EQ(0u, second.Detach()->Release());
}

TEST_F(TextItem, SendShowsToTheFriend) {
    CComPtr<ISharedItem> item = ReceiveItem("<text xmlns='urn:dromlet:item'>x</text>", nullptr);
    ASSERT_TRUE(item);
    EXPECT_EQ(S_OK, item->Send(CTestFriend::Make(L"Bob"), nullptr, nullptr));
    EXPECT_EQ(L"To Bob", ReadListEntry(item).subtitle);
}
