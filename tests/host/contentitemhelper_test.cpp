// ContentItemHelper: what an item sets comes back for drawing, the entry
// measures itself in the panel's font and keeps the place it is given.
#include "tests/host/hosttest.h"

#include "classlib/atlstring.h"
#include "classlib/combstr.h"
#include "host/panelfont.h"

namespace {

class ContentItemHelper : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ASSERT_EQ(S_OK, m_item.CoCreateInstance(CLSID_ContentItemHelper, nullptr, CLSCTX_ALL));
        ASSERT_EQ(S_OK, m_item.QueryInterface(&m_state));
        ASSERT_EQ(S_OK, m_item.QueryInterface(&m_measure));
    }
    void TearDown() override {
        m_measure.Release();
        m_state.Release();
        m_item.Release();
        EXPECT_EQ(S_OK, HostCanUnloadNow());
        HostTest::TearDown();
    }

    int Height(HDC hdc = nullptr) {
        int height = -1;
        EXPECT_EQ(S_OK, m_measure->GetHeight(0, hdc, 300, &height));
        return height;
    }

    static int LineHeight() {
        HDC screen = GetDC(nullptr);
        const int height = CPanelFont().GetLineHeight(screen);
        ReleaseDC(nullptr, screen);
        return height;
    }

    // A picture of a bitmap `height` pixels high, owning it.
    static CComPtr<IPicture> Picture(int height) {
        PICTDESC desc = {sizeof(desc), PICTYPE_BITMAP, {}};
        desc.bmp.hbitmap = CreateBitmap(16, height, 1, 32, nullptr);
        CComPtr<IPicture> picture;
        OleCreatePictureIndirect(&desc, IID_IPicture, TRUE, reinterpret_cast<void**>(&picture));
        return picture;
    }

    CComPtr<IContentItemEx> m_item;
    CComPtr<IHostContentItemState> m_state;
    CComPtr<IContentItemMeasure> m_measure;
};

TEST_F(ContentItemHelper, WhatTheItemSetsIsReadBack) {
    using Setter = HRESULT (STDMETHODCALLTYPE IContentItemEx::*)(BSTR);
    using Getter = HRESULT (STDMETHODCALLTYPE IHostContentItemState::*)(BSTR*);
    struct TextCase {
        Setter set;
        Getter get;
        const wchar_t* text;
    };
    const TextCase cases[] = {
        {&IContentItemEx::SetSubtitle, &IHostContentItemState::GetSubtitle, L"From Alice"},
        {&IContentItemEx::SetStatus, &IHostContentItemState::GetStatus, L"42% (12.5 kB/s)"},
        {&IContentItemEx::SetSnippet, &IHostContentItemState::GetSnippet, L"a snippet & more"},
        {&IContentItemEx::SetSource, &IHostContentItemState::GetSource, L"Alice"},
    };
    for (const TextCase& c : cases) {
        CComBSTR unset;
        ASSERT_EQ(S_OK, (m_state.p->*c.get)(&unset));
        EXPECT_NE(nullptr, static_cast<BSTR>(unset));  // a real empty string
        EXPECT_EQ(0u, unset.Length());
        ASSERT_EQ(S_OK, (m_item.p->*c.set)(CComBSTR(c.text)));
        CComBSTR read;
        ASSERT_EQ(S_OK, (m_state.p->*c.get)(&read));
        EXPECT_STREQ(c.text, read);
        EXPECT_EQ(S_OK, (m_item.p->*c.set)(nullptr));  // NULL clears
        ASSERT_EQ(S_OK, (m_state.p->*c.get)(&read));
        EXPECT_EQ(0u, read.Length());
    }

    EXPECT_EQ(S_OK, m_item->SetHeading(CComBSTR(L"notes.txt")));
    CComBSTR heading;
    ASSERT_EQ(S_OK, m_item->GetHeading(&heading));
    EXPECT_STREQ(L"notes.txt", heading);
    EXPECT_EQ(E_POINTER, m_item->GetHeading(nullptr));

    EXPECT_EQ(S_OK, m_item->SetItemFlags(2));
    EXPECT_EQ(S_OK, m_item->SetDisplayFlags(320));
    int itemFlags = 0;
    int displayFlags = 0;
    ASSERT_EQ(S_OK, m_state->GetFlags(&itemFlags, &displayFlags));
    EXPECT_EQ(2, itemFlags);
    EXPECT_EQ(320, displayFlags);

    EXPECT_EQ(S_OK, m_item->SetTimeCreated(45000.5));
    DATE time = 0;
    ASSERT_EQ(S_OK, m_state->GetTimeCreated(&time));
    EXPECT_EQ(45000.5, time);

    CComPtr<IPicture> small = Picture(16);
    CComPtr<IPicture> large = Picture(32);
    EXPECT_EQ(S_OK, m_item->SetSmallImage(small));
    EXPECT_EQ(S_OK, m_item->SetLargeImage(large));
    CComPtr<IPicture> readSmall;
    CComPtr<IPicture> readLarge;
    ASSERT_EQ(S_OK, m_state->GetImages(&readSmall, &readLarge));
    EXPECT_EQ(small.p, readSmall.p);
    EXPECT_EQ(large.p, readLarge.p);
}

TEST_F(ContentItemHelper, HeightCountsTheLinesInThePanelFontAndTheIconAtLeast) {
    const int line = LineHeight();
    ASSERT_GT(line, 0);
    EXPECT_EQ(line, Height());  // the heading's line is always there
    ASSERT_EQ(S_OK, m_item->SetHeading(CComBSTR(L"notes.txt")));
    EXPECT_EQ(line, Height());
    ASSERT_EQ(S_OK, m_item->SetSubtitle(CComBSTR(L"To Bob")));
    EXPECT_EQ(2 * line, Height());
    ASSERT_EQ(S_OK, m_item->SetStatus(CComBSTR(L"(finished)")));
    EXPECT_EQ(3 * line, Height());
    ASSERT_EQ(S_OK, m_item->SetSubtitle(nullptr));
    EXPECT_EQ(2 * line, Height());

    // A picture higher than the lines sets the height; the large one counts.
    const int tall = 3 * line + 7;
    ASSERT_EQ(S_OK, m_item->SetSmallImage(Picture(tall)));
    EXPECT_EQ(tall, Height());
    ASSERT_EQ(S_OK, m_item->SetLargeImage(Picture(line)));
    EXPECT_EQ(2 * line, Height());

    // Measured on a given device context, whose font stays as it was.
    HDC screen = GetDC(nullptr);
    HGDIOBJ font = GetCurrentObject(screen, OBJ_FONT);
    EXPECT_EQ(2 * line, Height(screen));
    EXPECT_EQ(font, GetCurrentObject(screen, OBJ_FONT));
    ReleaseDC(nullptr, screen);

    EXPECT_EQ(E_POINTER, m_measure->GetHeight(0, nullptr, 300, nullptr));
}

// The plug-in measures a stand-alone entry with one long heading and the
// three-line display flag, and gives that height to every entry.
TEST_F(ContentItemHelper, TheThreeLineFlagReservesEveryLine) {
    ASSERT_EQ(S_OK, m_item->SetHeading(CComBSTR(CString(L'M', 100))));
    ASSERT_EQ(S_OK, m_item->SetItemFlags(2));
    ASSERT_EQ(S_OK, m_item->SetDisplayFlags(256));
    HDC screen = GetDC(nullptr);
    int height = -1;
    EXPECT_EQ(S_OK, m_measure->GetHeight(0, screen, 192 - 4, &height));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(3 * LineHeight(), height);
}

TEST_F(ContentItemHelper, BoundsAreKeptAsGivenAndTold) {
    CComPtr<IContentItemPlacement> placement;
    ASSERT_EQ(S_OK, m_item.QueryInterface(&placement));
    CTestSink* sink = nullptr;
    CComPtr<IHostChangeSink> held = CTestSink::Make(&sink);
    ASSERT_EQ(S_OK, m_state->SetChangeSink(held));

    RECT bounds = {1, 1, 1, 1};
    ASSERT_EQ(S_OK, m_state->GetBounds(&bounds));
    EXPECT_TRUE(bounds.left == 0 && bounds.top == 0 && bounds.right == 0 && bounds.bottom == 0);
    EXPECT_EQ(S_OK, placement->SetBounds(0, 48, 184, 40));
    ASSERT_EQ(S_OK, m_state->GetBounds(&bounds));
    EXPECT_TRUE(bounds.left == 0 && bounds.top == 48 && bounds.right == 184 && bounds.bottom == 88);
    EXPECT_EQ(S_OK, placement->SetBounds(0, 0, 184, 0));  // before the first measure: height 0
    ASSERT_EQ(S_OK, m_state->GetBounds(&bounds));
    EXPECT_EQ(bounds.top, bounds.bottom);

    EXPECT_EQ(2, sink->m_calls);
    EXPECT_EQ(ULONG{HOST_CHANGE_BOUNDS}, sink->m_what);
    CComQIPtr<IUnknown> identity(m_item);
    EXPECT_EQ(identity.p, sink->m_source);
    EXPECT_EQ(S_OK, m_state->SetChangeSink(nullptr));
}

}  // namespace
