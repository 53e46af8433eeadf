// The URL item on the real host ContentItemHelper: which copied texts the
// data chain makes a URL of, how a link travels and arrives, what reaches
// the shell (the shellrecorder fixture) and what never does, its menu and
// its Copy.
#include "items/urlitem.h"

#include <memory>
#include <string>
#include <vector>

#include "classlib/utf8conversion.h"
#include "items/descriptionnames.h"
#include "items/itemfactory.h"
#include "p2p/xml/xmlelement.h"
#include "tests/common/shelllog.h"
#include "tests/items/itemtest.h"
#include "tests/items/testdata.h"
#include "tests/common/messagepump.h"

namespace {

// A link with characters that no ANSI code page holds together: an e acute,
// two Chinese characters and one outside the Basic Multilingual Plane.
const std::wstring kWorldUrl = L"https://example.com/caf\u00E9/\u4E2D\u6587?q=\U0001F600";

// Items come from two sources here: Copied offers local data as a clipboard would, and Received
// goes through the XML a friend sends. The tests compare what each kind shows, prints and hands to
// the shell.
class UrlItem : public HostTest {
protected:
    void TearDown() override {
        // A view lets go of itself from the message loop after a menu.
        PumpUntil([] { return HostCanUnloadNow() == S_OK; }, 2000);
        // The wait above may simply run out, so the answer is asked for again and reported here.
        // The smart pointers of the test body are gone by now, which makes this a leak check for
        // every test of the fixture.
        EXPECT_EQ(S_OK, HostCanUnloadNow());
        HostTest::TearDown();
    }

    // The raw pointer is only for filling in the text; the returned smart pointer is what keeps
    // the data object alive.
    static CComPtr<IDataObject> Copied(const std::wstring& text) {
        CTestData* data = nullptr;
        CComPtr<IDataObject> hold = CTestData::Make(&data);
        data->OfferUnicode(text);
        return hold;
    }
    static std::string Printed(ISharedItem* item) { return DescribeInline(item, QN_URL)->Str(); }
    // The address goes in as element text instead of being pasted into a string, so characters
    // such as & and quotes need no escaping by the test.
    static CComPtr<ISharedItem> Received(const std::wstring& url) {
        p2p::XmlElement element(QN_URL);
        element.AddText(Utf8FromWide(url));
        return ReceiveItem(element.Str(), CTestFriend::Make(L"Alice"));
    }
    // Runs a menu command without showing a menu. The command number travels in the verb pointer,
    // as IContextMenu allows for offsets. Null parameters mean the item's own URL; a text stands
    // for what is selected in a view.
    static HRESULT InvokeOn(IUnknown* item, UINT command, PCWSTR parameters) {
        CComPtr<IContextMenu> menu;
        HRESULT hr = item->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu));
        if (FAILED(hr)) return hr;
        CMINVOKECOMMANDINFO info = {};
        info.cbSize = sizeof(info);
        info.lpVerb = MAKEINTRESOURCEA(command);
        info.lpParameters = reinterpret_cast<LPCSTR>(parameters);  // a wide text, as the view passes it
        return menu->InvokeCommand(&info);
    }
};

// Data whose every medium carries a release object, so that the
// ReleaseStgMedium of each is seen.
class CCountingData : public CTestData {
public:
    // With a release object set, ReleaseStgMedium only releases that object and does not free the
    // memory, so the blocks are collected and freed here. They therefore stay valid until the data
    // object goes.
    ~CCountingData() {
        for (HGLOBAL block : m_blocks) GlobalFree(block);
    }
    // Only a successful call counts: it adds one to m_handedOut and one reference to m_releaser,
    // which the matching ReleaseStgMedium gives back. A failed call leaves both as they were.
    STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override {
        HRESULT hr = CTestData::GetData(format, medium);
        if (FAILED(hr)) return hr;
        ++m_handedOut;
        m_blocks.push_back(medium->hGlobal);  // ReleaseStgMedium leaves it to us
        medium->pUnkForRelease = m_releaser;
        // Going through .p is needed because the -> of CComPtr hides AddRef and Release.
        m_releaser.p->AddRef();
        return hr;
    }
    // Media handed out and not released yet.
    ULONG Outstanding() {
        // A COM count can be read only from what Release returns. With two media still out, the
        // count is 3 with our own reference, goes to 4 and back to 3, and less our own that gives
        // 2.
        m_releaser.p->AddRef();
        return m_releaser.p->Release() - 1;
    }

    // Used only for its reference count; any COM object would do.
    CComPtr<IFriend> m_releaser = CTestFriend::Make(L"any object");
    int m_handedOut = 0;
    std::vector<HGLOBAL> m_blocks;
};

}  // namespace

TEST_F(UrlItem, CopiedTextThatBeginsLikeAnAddressBecomesAUrlAndAnyOtherATextItem) {
    const struct {
        const char* name;
        std::wstring text;
        std::wstring url;  // empty: refused, the text item takes it
    } cases[] = {
        {"https in capitals keeps them", L"HTTPS://Example.COM/Path", L"HTTPS://Example.COM/Path"},
        {"http in mixed case", L"hTtP://example.com", L"hTtP://example.com"},
        {"www in capitals gets http in front", L"WWW.Example.com/a", L"http://WWW.Example.com/a"},
        {"www. alone", L"www.", L"http://www."},
        {"every line after http:// is one URL", L"http://a.example/x\r\nsecond line\r\n third",
         L"http://a.example/x\r\nsecond line\r\n third"},
        {"characters outside the code page survive", kWorldUrl, kWorldUrl},
        {"a blank before http://", L" http://example.com", L""},
        {"a line break before www.", L"\r\nwww.example.com", L""},
        {"one character", L"h", L""},
        {"two characters", L"ww", L""},
        {"three characters", L"www", L""},
        {"empty", L"", L""},
        {"the first six characters of http://", L"http:/", L""},
        {"https without its slashes", L"https:example.com", L""},
        {"another scheme", L"ftp://example.com", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IDataObject> data = Copied(c.text);
        // The junk start value is never followed: the pointer is used only after S_OK has been
        // asserted.
        ISharedItem* direct = reinterpret_cast<ISharedItem*>(1);
        const HRESULT hr = CreateUrlItemFromData(data, false, &direct);
        CComPtr<ISharedItem> item = ImportItem(data);
        ASSERT_TRUE(item);
        // A refusal must not lose the text: the text item has to hold it unchanged, leading
        // blanks, line breaks and the empty text included.
        if (c.url.empty()) {
            EXPECT_EQ(E_INVALIDARG, hr);
            EXPECT_EQ(Utf8FromWide(c.text), DescribeInline(item, QN_TEXT)->BodyText());
            continue;
        }
        ASSERT_EQ(S_OK, hr);
        direct->AddRef();  // the importer's item comes with a count of 0
        EXPECT_EQ(0u, direct->Release());
        EXPECT_EQ(Utf8FromWide(c.url), DescribeInline(item, QN_URL)->BodyText());
        const CListEntry entry = ReadListEntry(item);
        EXPECT_EQ(L"URL: " + c.url, entry.heading);  // every line, nothing folded
        EXPECT_EQ(c.url, entry.snippet);
        EXPECT_EQ(L"", entry.subtitle);  // local data: no sender
        EXPECT_TRUE(entry.images);
    }
}

// The answers tell two failures apart: E_INVALIDARG when a text was read but is no address,
// DV_E_FORMATETC when there was no text to read. Every medium must be released in either case, as
// after success.
TEST_F(UrlItem, TheImporterReadsCodePageTextWhenThereIsNoUnicodeAndReleasesWhatItReadWhateverItDecides) {
    const struct {
        const char* name;
        std::wstring unicode;  // offered unless empty
        std::string ansi;      // offered unless empty
        HRESULT answer;
    } cases[] = {
        {"an address in the code page alone", L"", "http://example.com/", S_OK},
        {"Unicode before the code page", L"www.example.com", "not an address", S_OK},
        {"refused Unicode", L"not an address", "", E_INVALIDARG},
        {"refused code page text", L"", "not an address", E_INVALIDARG},
        {"no text at all", L"", "", DV_E_FORMATETC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CComObject<CCountingData>* data = nullptr;
        ASSERT_EQ(S_OK, CComObject<CCountingData>::CreateInstance(&data));
        // CreateInstance returns the object with a count of 0, so this reference is what keeps it
        // alive while the raw pointer is used below.
        CComPtr<IDataObject> hold(data);
        if (!c.unicode.empty()) data->OfferUnicode(c.unicode);
        if (!c.ansi.empty()) data->OfferAnsi(c.ansi);

        ISharedItem* item = nullptr;
        EXPECT_EQ(c.answer, CreateUrlItemFromData(hold, false, &item));
        // One medium at most, even when both formats are offered: once Unicode text is found, the
        // code page text is not fetched.
        EXPECT_EQ(c.answer == DV_E_FORMATETC ? 0 : 1, data->m_handedOut);
        EXPECT_EQ(0u, data->Outstanding());
        ASSERT_EQ(c.answer == S_OK, item != nullptr);
        if (!item) continue;
        item->AddRef();  // the importer's item comes with a count of 0
        // Of the cases that succeed, only the first offers no Unicode, so this checks the text
        // that came from the code page.
        if (c.unicode.empty()) {
            EXPECT_EQ("http://example.com/", DescribeInline(item, QN_URL)->BodyText());
        }
        EXPECT_EQ(0u, item->Release());
    }
}

// The printed XML is what a friend receives, so printing, receiving and printing again must give
// the same string. The last character of the URL is a surrogate pair in the wide text and must
// become one four-byte UTF-8 sequence, F0 9F 98 80, not two separate ones.
TEST_F(UrlItem, ALinkTravelsAsUtf8XmlAndArrivesWholeFromItsSender) {
    CComPtr<ISharedItem> sent = ImportItem(Copied(kWorldUrl));
    ASSERT_TRUE(sent);
    const std::string printed = Printed(sent);
    EXPECT_NE(std::string::npos, printed.find("xmlns=\"urn:dromlet:item\"")) << printed;
    EXPECT_NE(std::string::npos, printed.find("caf\xC3\xA9/\xE4\xB8\xAD\xE6\x96\x87?q=\xF0\x9F\x98\x80")) << printed;

    CComPtr<ISharedItem> received = ReceiveItem(printed, CTestFriend::Make(L"Alice"));
    ASSERT_TRUE(received);
    const CListEntry entry = ReadListEntry(received);
    EXPECT_EQ(L"URL: " + kWorldUrl, entry.heading);
    EXPECT_EQ(kWorldUrl, entry.snippet);
    EXPECT_EQ(L"From Alice", entry.subtitle);
    EXPECT_TRUE(entry.images);
    EXPECT_EQ(printed, Printed(received));

    // A body is taken as it stands; none makes an empty URL, which is
    // described without a body.
    CComPtr<ISharedItem> spaced = ReceiveItem("<url xmlns='urn:dromlet:item'> www.example.com </url>", nullptr);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(L" www.example.com ", ReadListEntry(spaced).snippet);
    CComPtr<ISharedItem> empty = ReceiveItem("<url xmlns='urn:dromlet:item'/>", nullptr);
    ASSERT_TRUE(empty);
    EXPECT_EQ(L"URL: ", ReadListEntry(empty).heading);
    EXPECT_EQ("<url xmlns=\"urn:dromlet:item\"/>", Printed(empty));

    // A received item can be sent on, and its subtitle then names the new recipient instead of the
    // first sender.
    EXPECT_EQ(S_OK, received->Send(CTestFriend::Make(L"Bob"), nullptr, nullptr));
    EXPECT_EQ(L"To Bob", ReadListEntry(received).subtitle);
}

// The three elements fail in one respect each: no namespace, a foreign namespace, and the right
// namespace with another element name. A missing element is refused with the same code.
TEST_F(UrlItem, OnlyAUrlElementInTheItemNamespaceIsRead) {
    for (const char* text : {"<url>http://a/</url>", "<url xmlns='urn:other'>http://a/</url>",
                             "<text xmlns='urn:dromlet:item'>http://a/</text>"}) {
        std::unique_ptr<p2p::XmlElement> element = p2p::XmlElement::ForStr(text);
        ASSERT_TRUE(element);
        ISharedItem* item = reinterpret_cast<ISharedItem*>(1);
        EXPECT_EQ(E_INVALIDARG, CreateUrlItemFromXml(nullptr, element.get(), nullptr, &item)) << text;
    }
    ISharedItem* item = nullptr;
    EXPECT_EQ(E_INVALIDARG, CreateUrlItemFromXml(nullptr, nullptr, nullptr, &item));
}

// The address holds characters that a command line or a URL cleaner might change: a blank, an
// escape already made, & and #. The %1 matters most, since that is also the placeholder in
// registered open commands and must arrive as plain text.
TEST_F(UrlItem, OpenHandsExactlyTheAddressToTheShell) {
    const std::wstring url = L"https://example.com/a b/?q=x&r=%20&s=%1#frag";
    CComPtr<ISharedItem> item = Received(url);
    ASSERT_TRUE(item);
    CShellLog log;
    EXPECT_EQ(S_OK, OpenItem(item));
    EXPECT_EQ(S_OK, InvokeOn(item, CMD_OPEN, nullptr));
    EXPECT_EQ(S_OK, InvokeOn(item, CMD_OPEN, L"http://other.example/"));  // a view's selection
    const std::vector<std::string> lines = log.WaitForLines(3);
    ASSERT_EQ(3u, lines.size());
    const std::string quoted = "\"" + Utf8FromWide(url) + "\"";
    EXPECT_EQ(quoted, lines[0]);
    EXPECT_EQ(quoted, lines[1]);
    EXPECT_EQ("\"http://other.example/\"", lines[2]);
}

// The shell gets the address inside quotes, so a bare quote in it would end the argument and the
// rest would be read as switches. Escaped as %22 it stays part of the address; the blank and the
// backslash may stay as they are within the quotes.
TEST_F(UrlItem, AQuoteOrLineBreakInAReceivedAddressCannotAddArgumentsForTheBrowser) {
    CComPtr<ISharedItem> item = Received(L"http://example.com/\" --load-extension=\"C:\\x\r\nmore");
    ASSERT_TRUE(item);
    CShellLog log;
    EXPECT_EQ(S_OK, OpenItem(item));
    // One argument, the address that a browser would make of it (the line
    // break arrived as a lone LF, as XML hands it over).
    EXPECT_EQ(std::vector<std::string>({"\"http://example.com/%22 --load-extension=%22C:\\x%0Amore\""}),
              log.WaitForLines(1));
}

TEST_F(UrlItem, AReceivedTextThatIsNoWebAddressIsListedAndCopiedButNeverReachesTheShell) {
    CShellLog log;
    for (const wchar_t* url : {L"www.example.com", L"ftp://example.com/", L"file:///C:/windows/notepad.exe",
                               L"notepad.exe", L"C:\\windows\\system32\\calc.exe", L" http://example.com",
                               L"javascript:alert(1)", L"http:/example.com", L""}) {
        SCOPED_TRACE(Utf8FromWide(url));
        CComPtr<ISharedItem> item = Received(url);
        ASSERT_TRUE(item);
        EXPECT_EQ(std::wstring(L"URL: ") + url, ReadListEntry(item).heading);
        EXPECT_EQ(E_FAIL, OpenItem(item));
        EXPECT_EQ(E_FAIL, InvokeOn(item, CMD_OPEN, nullptr));
        // Emptied first, so that a text left by the round before cannot pass for this copy.
        EmptyTheClipboard();
        EXPECT_EQ(S_OK, InvokeOn(item, CMD_COPY, nullptr));
        EXPECT_EQ(url, ReadClipboardTexts().unicode);
    }
    // Nor does a selection that is none, from the view of a web address.
    CComPtr<ISharedItem> web = Received(L"http://example.com/notepad.exe");
    ASSERT_TRUE(web);
    EXPECT_EQ(E_FAIL, InvokeOn(web, CMD_OPEN, L"notepad.exe"));
    // The one address opened last is the only one the shell ever saw.
    EXPECT_EQ(S_OK, OpenItem(web));
    // The good address has to be recorded, which proves that the recorder works and that the
    // silence before it means something. The wait for a second line then gives a late launch time
    // to show up.
    EXPECT_EQ(std::vector<std::string>({"\"http://example.com/notepad.exe\""}), log.WaitForLines(1));
    EXPECT_EQ(1u, log.WaitForLines(2, 500).size());
}

// Unicode must come back whole, but how the code page renders the accented letter and what follows
// depends on the machine. The ANSI text is therefore compared only up to "caf": 23 characters for
// the full URL, 15 for the selection.
TEST_F(UrlItem, CopyPlacesTheUrlOrTheGivenTextAsUnicodeAndInTheCodePage) {
    CComPtr<ISharedItem> item = Received(kWorldUrl);
    ASSERT_TRUE(item);
    EmptyTheClipboard();
    EXPECT_EQ(S_OK, InvokeOn(item, CMD_COPY, nullptr));
    CClipboardTexts copied = ReadClipboardTexts();
    EXPECT_EQ(kWorldUrl, copied.unicode);
    EXPECT_EQ("https://example.com/caf", copied.ansi.substr(0, 23));  // the rest as the code page has it

    // The clipboard still holds the full URL here, so this also shows that a copy replaces what
    // was there.
    EXPECT_EQ(S_OK, InvokeOn(item, CMD_COPY, L"example.com/caf\u00E9"));
    copied = ReadClipboardTexts();
    EXPECT_EQ(L"example.com/caf\u00E9", copied.unicode);
    EXPECT_EQ("example.com/caf", copied.ansi.substr(0, 15));
}

// Menu ids are the first id given, 1000, plus the command's offset, and InvokeCommand takes the
// offset alone. In the list, Remove follows a separator as 1100; with CMF_DETAILSVIEW both the
// separator and Remove are left out.
TEST_F(UrlItem, TheMenuHasRemoveOnlyInTheListAndRemoveGoesThroughTheSite) {
    CComPtr<ISharedItem> item = Received(L"http://example.com/");
    ASSERT_TRUE(item);
    CComPtr<IContextMenu> menu;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)));
    const struct {
        UINT flags;
        std::vector<UINT> ids;  // 0: the separator
    } cases[] = {
        {0, {1001, 1002, 0, 1100}},
        {CMF_DETAILSVIEW, {1001, 1002}},
    };
    for (const auto& c : cases) {
        // A fresh popup for each case, since QueryContextMenu adds to whatever entries the menu
        // already has.
        HMENU popup = CreatePopupMenu();
        EXPECT_EQ(S_OK, menu->QueryContextMenu(popup, 0, 1000, 0x7FFF, c.flags));
        std::vector<UINT> ids;
        for (int i = 0; i < GetMenuItemCount(popup); ++i) ids.push_back(GetMenuItemID(popup, i));
        EXPECT_EQ(c.ids, ids) << c.flags;
        EXPECT_EQ(1001u, GetMenuDefaultItem(popup, FALSE, 0));
        DestroyMenu(popup);
    }
    // An offset that the menu never gave out is answered with S_OK and not with an error.
    EXPECT_EQ(S_OK, InvokeOn(item, 7, nullptr));  // no command of the item's

    CTestContainer* container = nullptr;
    CComPtr<IItemContainer> hold = CTestContainer::Make(&container);
    // The item has to be listed before Remove is invoked, because the container is what takes it
    // out: it records one removal and its list ends up empty.
    container->List(item);
    EXPECT_EQ(S_OK, InvokeOn(item, CMD_REMOVE, nullptr));
    EXPECT_EQ(1u, container->m_removed.size());
    EXPECT_TRUE(container->m_listed.empty());
}

// Reference counts show who keeps whom alive, so each other reference to the item must be gone
// before the counts are read at the end.
TEST_F(UrlItem, EachDetailsViewHoldsTheItemAndWhatIsNoViewLeavesTheUrl) {
    CComPtr<ISharedItem> item = Received(L"http://kept.example/");
    ASSERT_TRUE(item);
    CComPtr<IContentItemCallbacks> callbacks;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IContentItemCallbacks, reinterpret_cast<void**>(&callbacks)));
    CComPtr<IUnknown> view;
    ASSERT_EQ(S_OK, callbacks->CreateDetailsView(nullptr, nullptr, &view, nullptr));
    ASSERT_TRUE(view);
    // Given back now, or it would be counted as one more reference to the item below.
    callbacks.Release();

    // A real COM object that is no view, to set beside the null pointer: both are refused, and the
    // URL must read the same afterwards.
    CComPtr<ISharedItem> notAView = CTestSharedItem::Make(nullptr);
    EXPECT_EQ(E_INVALIDARG, item->UpdateFromView(notAView));
    EXPECT_EQ(E_INVALIDARG, item->UpdateFromView(nullptr));
    EXPECT_EQ("http://kept.example/", DescribeInline(item, QN_URL)->BodyText());

    // Detach hands over the reference without releasing it, so the explicit Release can show the
    // count that remains. The 1 is the view's hold on the item; releasing the view must end that
    // too, or the check in TearDown would fail.
    ISharedItem* raw = item.Detach();
    EXPECT_EQ(1u, raw->Release());  // the view's reference is left
    EXPECT_EQ(0u, view.Detach()->Release());  // and goes with the view
}
