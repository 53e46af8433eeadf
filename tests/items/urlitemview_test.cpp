// The URL item's details view with its rich edit, hosted as the details
// pane and the "Share Item" dialog host it, driven through the mouse
// messages a person's clicks send: the link over the whole address, what a
// left click opens (the shellrecorder fixture), the item menu of a right
// click (answered through the keyboard), and the editable field.
#include "items/urlitemview.h"

#include <richedit.h>

#include <memory>
#include <string>
#include <vector>

#include "classlib/utf8conversion.h"
#include "items/descriptionnames.h"
#include "p2p/xml/xmlelement.h"
#include "tests/common/menuanswer.h"
#include "tests/common/shelllog.h"
#include "tests/items/itemtest.h"
#include "tests/items/viewhosttest.h"

namespace {

constexpr int kReadOnly = 0;
constexpr int kShareDialog = 0x300D;  // editable, with a client edge

class UrlItemView : public ViewHostTest {
protected:
    // The details view of a received URL item, shown with `flags`; the view
    // holds the item.
    CComPtr<IUnknown> ShowUrl(const std::wstring& url, int flags) {
        p2p::XmlElement element(QN_URL);
        element.AddText(Utf8FromWide(url));
        CComPtr<ISharedItem> item = ReceiveItem(element.Str(), nullptr);
        CComPtr<IContentItemCallbacks> callbacks;
        if (!item || FAILED(item->QueryInterface(IID_IContentItemCallbacks, reinterpret_cast<void**>(&callbacks))))
            return nullptr;
        CComPtr<IUnknown> view;
        EXPECT_EQ(S_OK, callbacks->CreateDetailsView(nullptr, nullptr, &view, nullptr));
        if (!view || !Show(view, flags) || !ChildOf(view)) return nullptr;
        m_item = item;
        return view;
    }

    // Whether every character from start to end is link text.
    static bool AllLink(HWND child, LONG start, LONG end) {
        SendMessageW(child, EM_SETSEL, static_cast<WPARAM>(start), end);
        CHARFORMAT2W format = {};
        format.cbSize = sizeof(format);
        SendMessageW(child, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        return (format.dwMask & CFM_LINK) && (format.dwEffects & CFE_LINK);
    }
    static LONG Length(HWND child) {
        GETTEXTLENGTHEX how = {GTL_NUMCHARS | GTL_PRECISE, 1200};
        return static_cast<LONG>(SendMessageW(child, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0));
    }
    // The characters that are link text, one at a time.
    static LONG LinkedCharacters(HWND child) {
        LONG linked = 0;
        for (LONG i = 0; i < Length(child); ++i) linked += AllLink(child, i, i + 1);
        return linked;
    }

    // A point inside the character at `index`, in the child's client area.
    static LPARAM At(HWND child, LONG index) {
        POINTL point = {};
        SendMessageW(child, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), index);
        return MAKELPARAM(point.x + 2, point.y + 3);
    }
    static void Click(HWND child, LPARAM at) {
        SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(child, WM_LBUTTONUP, 0, at);
    }
    static void RightClick(HWND child, LPARAM at) {
        SendMessageW(child, WM_RBUTTONDOWN, MK_RBUTTON, at);
        SendMessageW(child, WM_RBUTTONUP, 0, at);
    }

    CComPtr<ISharedItem> m_item;
};

}  // namespace

TEST_F(UrlItemView, ReadOnlyTheWholeUrlIsOneLinkAlsoAfterAnotherFont) {
    for (const wchar_t* url : {L"http://example.com/a b?c=d", L"http://a.example/x\r\nsecond line", L"www.example"}) {
        SCOPED_TRACE(Utf8FromWide(url));
        CComPtr<IUnknown> view = ShowUrl(url, kReadOnly);
        ASSERT_TRUE(view);
        HWND child = ChildOf(view);
        ASSERT_NE(0, Length(child));
        EXPECT_TRUE(AllLink(child, 0, -1));
        EXPECT_EQ(Length(child), LinkedCharacters(child));

        // A rich edit may drop the link with its formats when a font comes
        // (Windows' does; Wine's keeps them): take it away, and the next
        // font makes it again.
        CHARFORMAT2W plain = {};
        plain.cbSize = sizeof(plain);
        plain.dwMask = CFM_LINK;
        SendMessageW(child, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&plain));
        ASSERT_EQ(0, LinkedCharacters(child));
        HFONT font = CreateFontW(-20, 0, 0, 0, FW_NORMAL, TRUE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Courier New");
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        EXPECT_EQ(Length(child), LinkedCharacters(child));
        view.Release();
        DeleteObject(font);
    }
}

TEST_F(UrlItemView, EditableNothingIsALinkNotEvenATypedAddress) {
    CComPtr<IUnknown> view = ShowUrl(L"http://example.com/", kShareDialog);
    ASSERT_TRUE(view);
    HWND child = ChildOf(view);
    EXPECT_EQ(0, LinkedCharacters(child));
    SendMessageW(child, EM_SETSEL, Length(child), Length(child));
    for (wchar_t ch : std::wstring(L" http://typed.example/ www.typed.example "))
        SendMessageW(child, WM_CHAR, ch, 0);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    EXPECT_EQ(0, LinkedCharacters(child));
}

TEST_F(UrlItemView, ALeftClickWithoutADragOpensTheWebAddressOnce) {
    CShellLog log;
    CComPtr<IUnknown> view = ShowUrl(L"http://example.com/clicked", kReadOnly);
    ASSERT_TRUE(view);
    HWND child = ChildOf(view);

    // A drag over part of the link ends on it and opens nothing.
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, At(child, 3));
    SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, At(child, 12));
    SendMessageW(child, WM_LBUTTONUP, 0, At(child, 12));
    DWORD start = 0, end = 0;
    SendMessageW(child, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_LT(start, end);

    Click(child, At(child, 5));

    // Neither a link that is no web address nor an editable field opens
    // anything (each view replaces the one before in the host).
    CComPtr<IUnknown> other = ShowUrl(L"notepad.exe", kReadOnly);
    ASSERT_TRUE(other);
    Click(ChildOf(other), At(ChildOf(other), 2));
    CComPtr<IUnknown> editable = ShowUrl(L"http://example.com/editable", kShareDialog);
    ASSERT_TRUE(editable);
    Click(ChildOf(editable), At(ChildOf(editable), 5));

    EXPECT_EQ(std::vector<std::string>({"\"http://example.com/clicked\""}), log.WaitForLines(1));
    EXPECT_EQ(1u, log.WaitForLines(2, 500).size());
}

TEST_F(UrlItemView, ARightClickOnTheLinkOffersOpenAndCopyOnTheSelection) {
    const std::wstring url = L"http://example.com/page";
    const struct {
        const char* name;
        LONG start, end;      // the selection before the click
        const wchar_t* pick;  // the entry chosen
        std::string opened;   // what reaches the shell, if anything
        std::wstring copied;  // what the clipboard holds afterwards
    } cases[] = {
        {"Open without a selection opens the URL", 4, 4, L"&Open", "\"http://example.com/page\"", L"(none)"},
        {"Copy without a selection copies the URL", 4, 4, L"&Copy", "", url},
        {"Open on a selected address opens it", 0, 18, L"&Open", "\"http://example.com\"", L"(none)"},
        {"Copy copies only the selection", 7, 18, L"&Copy", "", L"example.com"},
        {"Open on a selection that is no address opens nothing", 7, 18, L"&Open", "", L"(none)"},
        {"choosing nothing runs nothing", 7, 18, L"", "", L"(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IUnknown> view = ShowUrl(url, kReadOnly);
        ASSERT_TRUE(view);
        HWND child = ChildOf(view);
        EmptyTheClipboard();
        CShellLog log;
        SendMessageW(child, EM_SETSEL, static_cast<WPARAM>(c.start), c.end);
        {
            CMenuAnswer answer(WindowOf(view), c.pick);
            RightClick(child, At(child, 9));
            ASSERT_EQ(1, answer.Shown());
            ASSERT_EQ(2u, answer.Entries().size());
            EXPECT_EQ(L"&Open", answer.Entries()[0].label);
            EXPECT_EQ(1u, answer.Entries()[0].id);
            EXPECT_TRUE(answer.Entries()[0].isDefault);
            EXPECT_EQ(L"&Copy", answer.Entries()[1].label);
            EXPECT_EQ(2u, answer.Entries()[1].id);
            EXPECT_FALSE(answer.Entries()[1].isDefault);
        }
        EXPECT_EQ(c.copied, ReadClipboardTexts().unicode);
        const std::vector<std::string> lines = log.WaitForLines(1, c.opened.empty() ? 300 : 30000);
        EXPECT_EQ(c.opened.empty() ? std::vector<std::string>() : std::vector<std::string>({c.opened}), lines);
    }
}

TEST_F(UrlItemView, WhereThereIsNoLinkARightClickShowsNoItemMenu) {
    CMenuAnswer answer(m_host, L"");
    CComPtr<IUnknown> view = ShowUrl(L"http://example.com/", kReadOnly);
    ASSERT_TRUE(view);
    RECT client;
    GetClientRect(ChildOf(view), &client);
    RightClick(ChildOf(view), MAKELPARAM(client.right / 2, client.bottom - 4));  // below the end of the text
    // The host's one control at a time: this one replaces the first.
    CComPtr<IUnknown> editable = ShowUrl(L"http://example.com/", kShareDialog);
    ASSERT_TRUE(editable);
    RightClick(ChildOf(editable), At(ChildOf(editable), 3));
    EXPECT_EQ(0, answer.Shown());
}

TEST_F(UrlItemView, WhatTheUserLeftInTheEditableFieldIsWhatTheItemDescribes) {
    CComPtr<IUnknown> view = ShowUrl(L"http://before.example/", kShareDialog);
    ASSERT_TRUE(view);
    HWND child = ChildOf(view);
    ASSERT_TRUE(SetWindowTextW(child, L"https://after.example/\u4E2D"));
    ASSERT_EQ(S_OK, m_item->UpdateFromView(view));
    EXPECT_EQ("https://after.example/\xE4\xB8\xAD", DescribeInline(m_item, QN_URL)->BodyText());
    EXPECT_EQ(L"URL: http://before.example/", ReadListEntry(m_item).heading);  // the list entry stays

    ASSERT_TRUE(SetWindowTextW(child, L""));
    ASSERT_EQ(S_OK, m_item->UpdateFromView(view));
    EXPECT_EQ("<url xmlns=\"urn:dromlet:item\"/>", DescribeInline(m_item, QN_URL)->Str());
}
