// The text item's details view hosted in a control host window ("AtlAxWin71")
// with ambient properties of the tests' own, as the details pane and the
// "Share Item" dialog host it: the child's look for each set of flags, its
// place, its text, its keys in a dialog, and what its release frees.
#include "items/textitemview.h"

#include <string>

#include "items/itemfactory.h"
#include "p2p/xml/xmlelement.h"
#include "tests/common/topdowndib.h"
#include "tests/items/itemtest.h"
#include "tests/items/viewhosttest.h"

namespace {

class TextItemView : public ViewHostTest {
protected:
    // A new view with `text` and `flags`, activated in the host window.
    CComPtr<IUnknown> Show(int flags, PCWSTR text) {
        CComObject<CTextItemView>* object = nullptr;
        EXPECT_EQ(S_OK, CComObject<CTextItemView>::CreateInstance(&object));
        if (!object) return nullptr;
        CComPtr<IUnknown> view(object->GetUnknown());
        object->SetText(text);
        return Show(view, flags) ? view : nullptr;
    }
    using ViewHostTest::Show;

    // The child's window rectangle in the view's client coordinates.
    static RECT ChildRect(IUnknown* view) {
        RECT rect;
        GetWindowRect(ChildOf(view), &rect);
        MapWindowPoints(nullptr, WindowOf(view), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    // What the view answers when its read-only child asks for its colours.
    static HBRUSH StaticBrush(IUnknown* view) {
        HDC dc = GetDC(ChildOf(view));
        const LRESULT brush = SendMessageW(WindowOf(view), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                           reinterpret_cast<LPARAM>(ChildOf(view)));
        ReleaseDC(ChildOf(view), dc);
        return reinterpret_cast<HBRUSH>(brush);
    }
    static COLORREF BrushColor(HBRUSH brush) {
        LOGBRUSH info = {};
        return GetObjectW(brush, sizeof(info), &info) ? info.lbColor : CLR_INVALID;
    }

    // The colour of the child's client area near its lower right corner,
    // away from the text, as the child paints itself.
    static COLORREF PaintedBackground(HWND child) {
        RECT client;
        GetClientRect(child, &client);
        const BITMAPINFO info = TopDownDibInfo(client.right, client.bottom);
        HDC dc = CreateCompatibleDC(nullptr);
        DWORD* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bitmap);
        SendMessageW(child, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        GdiFlush();
        const DWORD pixel = bits[(client.bottom - 3) * client.right + client.right - 3];
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }

    static std::wstring TextOf(HWND window) {
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        return text;
    }
};

}  // namespace

TEST_F(TextItemView, TheFlagsDecideTheChildsEditingEdgeAndBackground) {
    const struct {
        int flags;
        bool editable, edge;
    } cases[] = {
        {0, false, false},
        {0x300D, true, true},          // what the "Share Item" dialog passes
        {DVF_CLIENTEDGE, false, true},
        {DVF_EDITABLE | 0x0FFF, true, false},  // other bits are ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        CComPtr<IUnknown> view = Show(c.flags, L"shown\r\ntext");
        ASSERT_TRUE(view);
        HWND child = ChildOf(view);
        ASSERT_TRUE(child);
        EXPECT_EQ(L"shown\r\ntext", TextOf(child));
        EXPECT_EQ(2, SendMessageW(child, EM_GETLINECOUNT, 0, 0));  // a multi-line edit control
        const DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        const DWORD always = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
        EXPECT_EQ(always, style & always);
        EXPECT_EQ(!c.editable, (style & ES_READONLY) != 0);
        EXPECT_EQ(c.edge, (GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0);
        // The child takes the ambient font.
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
        LOGFONTW logFont = {};
        ASSERT_TRUE(font && GetObjectW(font, sizeof(logFont), &logFont));
        EXPECT_STREQ(L"Tahoma", logFont.lfFaceName);
        EXPECT_EQ(FW_BOLD, logFont.lfWeight);
        // Read-only, the child is painted with the ambient background colour.
        if (c.editable) {
            EXPECT_NE(kAmbientBack, BrushColor(StaticBrush(view)));
            EXPECT_EQ(GetSysColor(COLOR_WINDOW), PaintedBackground(child));
        } else {
            EXPECT_EQ(kAmbientBack, BrushColor(StaticBrush(view)));
            EXPECT_EQ(kAmbientBack, PaintedBackground(child));
        }
    }
}

TEST_F(TextItemView, FlagsSetOnceTheWindowExistsChangeNothing) {
    CComPtr<IUnknown> view = Show(0, L"text");
    ASSERT_TRUE(view);
    HWND child = ChildOf(view);
    const LONG style = GetWindowLongW(child, GWL_STYLE), exStyle = GetWindowLongW(child, GWL_EXSTYLE);
    CComPtr<IDetailsViewFlags> flags;
    ASSERT_EQ(S_OK, view->QueryInterface(IID_IDetailsViewFlags, reinterpret_cast<void**>(&flags)));
    const int editable = 0x300D;
    EXPECT_EQ(S_OK, flags->SetFlags(&editable));
    EXPECT_EQ(E_POINTER, flags->SetFlags(nullptr));
    EXPECT_EQ(child, ChildOf(view));
    EXPECT_EQ(style, GetWindowLongW(child, GWL_STYLE));
    EXPECT_EQ(exStyle, GetWindowLongW(child, GWL_EXSTYLE));
    EXPECT_EQ(kAmbientBack, BrushColor(StaticBrush(view)));
}

TEST_F(TextItemView, TheChildFillsTheControlAtTheOriginAndFollowsItsSize) {
    CComPtr<IUnknown> view = Show(0x300D, L"text");
    ASSERT_TRUE(view);
    RECT expected = {0, 0, 240, 120};
    RECT rect = ChildRect(view);
    EXPECT_TRUE(EqualRect(&expected, &rect)) << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;

    ASSERT_TRUE(m_host.MoveWindow(10, 10, 150, 70));
    expected = {0, 0, 150, 70};
    rect = ChildRect(view);
    EXPECT_TRUE(EqualRect(&expected, &rect)) << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;

    // Placed by its container at any position, the child stays at the origin.
    CComPtr<IOleInPlaceObject> inPlace;
    ASSERT_EQ(S_OK, view->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)));
    const RECT position = {20, 5, 120, 65}, clip = {0, 0, 400, 300};
    EXPECT_EQ(S_OK, inPlace->SetObjectRects(&position, &clip));
    expected = {0, 0, 100, 60};
    rect = ChildRect(view);
    EXPECT_TRUE(EqualRect(&expected, &rect)) << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
}

TEST_F(TextItemView, InADialogTabMovesOnAndEnterBreaksTheLine) {
    CComPtr<IUnknown> view = Show(0x300D, L"ab");
    ASSERT_TRUE(view);
    HWND child = ChildOf(view);
    // The dialog manager asks the focused control before it acts on a key.
    const MSG tab = {child, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    const MSG enter = {child, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
    const LRESULT forTab = SendMessageW(child, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab));
    const LRESULT forEnter = SendMessageW(child, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter));
    EXPECT_EQ(0, forTab & DLGC_WANTALLKEYS);  // the dialog moves the focus on
    EXPECT_NE(0, forEnter & DLGC_WANTALLKEYS);  // the dialog leaves Enter to the edit
    // and the Enter that the edit takes breaks the line.
    SendMessageW(child, EM_SETSEL, 2, 2);
    SendMessageW(child, WM_CHAR, VK_RETURN, 0);
    CComPtr<IDetailsView> details;
    ASSERT_EQ(S_OK, view->QueryInterface(IID_IDetailsView, reinterpret_cast<void**>(&details)));
    EXPECT_EQ(L"ab\r\n", std::wstring(details->GetText()));
}

TEST_F(TextItemView, WhatTheUserEditedIsWhatTheItemDescribes) {
    std::unique_ptr<p2p::XmlElement> received = p2p::XmlElement::ForStr("<text xmlns='urn:dromlet:item'>before</text>");
    CComPtr<ISharedItem> item;
    ASSERT_EQ(S_OK, CreateItemFromXml(nullptr, received.get(), nullptr, &item));
    CComPtr<IContentItemCallbacks> callbacks;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IContentItemCallbacks, reinterpret_cast<void**>(&callbacks)));
    CComPtr<IUnknown> view;
    ASSERT_EQ(S_OK, callbacks->CreateDetailsView(nullptr, nullptr, &view, nullptr));
    ASSERT_TRUE(Show(view, 0x300D));
    HWND child = ChildOf(view);
    EXPECT_EQ(L"before", TextOf(child));

    // Text set once the window shows changes nothing there.
    CComPtr<IDetailsView> details;
    ASSERT_EQ(S_OK, view->QueryInterface(IID_IDetailsView, reinterpret_cast<void**>(&details)));
    details->SetText(L"ignored");
    EXPECT_EQ(L"before", TextOf(child));

    ASSERT_TRUE(SetWindowTextW(child, L"after\r\nedit \u4E2D"));
    ASSERT_EQ(S_OK, item->UpdateFromView(view));
    p2p::XmlElement* raw = nullptr;
    bool needsTunnel = true;
    ASSERT_EQ(S_OK, item->Describe(nullptr, &raw, &needsTunnel));
    std::unique_ptr<p2p::XmlElement> description(raw);
    EXPECT_EQ("after\r\nedit \xE4\xB8\xAD", description->BodyText());

    CComPtr<IContentItem> entry;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry)));
    CComBSTR heading;
    ASSERT_EQ(S_OK, entry->GetHeading(&heading));
    EXPECT_STREQ(L"Text: before", heading);  // the list entry is not touched
}

TEST_F(TextItemView, WithoutAWindowTheViewHasNoTextToGive) {
    CComObject<CTextItemView>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<CTextItemView>::CreateInstance(&object));
    CComPtr<IDetailsView> details(object);
    details->SetText(L"never shown");
    EXPECT_EQ(L"", std::wstring(details->GetText()));
}

TEST_F(TextItemView, ReleasingTheHostReleasesTheViewItsWindowsAndItsBrush) {
    HWND child = nullptr;
    HBRUSH brush = nullptr;
    {
        CComPtr<IUnknown> view = Show(0, L"text");
        ASSERT_TRUE(view);
        child = ChildOf(view);
        brush = StaticBrush(view);
        ASSERT_EQ(OBJ_BRUSH, static_cast<int>(GetObjectType(brush)));
    }
    DestroyWindow(m_parent);
    m_parent = nullptr;
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(0u, GetObjectType(brush));
}
