// The hint item on the real host ContentItemHelper: its heading drawn into
// a DIB section and read back pixel by pixel, and everything else left to
// the host.
#include "items/hintitem.h"

#include <algorithm>
#include <cstdint>

#include "tests/items/dibcanvas.h"
#include "tests/items/itemtest.h"

namespace {

constexpr uint32_t kGrey = 0x999999;  // the same in the DIB's blue-green-red order

// A white 32-bit drawing surface with an unsmoothed font, as the host
// hands the hint its DC: the host's font, transparent background.
class CDrawing : public CDibCanvas {
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 200;

    CDrawing() : CDibCanvas(kWidth, kHeight) {
        m_font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
        m_oldFont = SelectObject(Dc(), m_font);
        SetBkMode(Dc(), TRANSPARENT);
    }
    ~CDrawing() {
        SelectObject(Dc(), m_oldFont);
        DeleteObject(m_font);
    }

    int LineHeight() const {
        TEXTMETRICW metrics = {};
        GetTextMetricsW(Dc(), &metrics);
        return metrics.tmHeight;
    }
    int TextWidth(PCWSTR text) const {
        SIZE size = {};
        GetTextExtentPoint32W(Dc(), text, lstrlenW(text), &size);
        return size.cx;
    }

    // The smallest rectangle around every pixel that is not white (empty
    // when there is none); counts the pixels that are neither white nor grey.
    RECT Ink(int* otherColours) const { return InkIn({0, 0, kWidth, kHeight}, otherColours); }
    RECT InkIn(const RECT& area, int* otherColours = nullptr) const {
        return CDibCanvas::InkIn(area, otherColours, kGrey);
    }

private:
    HFONT m_font = nullptr;
    HGDIOBJ m_oldFont = nullptr;
};

class HintItem : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        CComObject<CHintItem>* hint = nullptr;
        ASSERT_EQ(S_OK, CComObject<CHintItem>::CreateInstance(&hint));
        m_hint = hint;
    }
    void TearDown() override {
        m_hint.Release();
        EXPECT_EQ(S_OK, HostCanUnloadNow());
        HostTest::TearDown();
    }

    void SetHeading(PCWSTR heading) {
        CComPtr<IContentItem> entry;
        ASSERT_EQ(S_OK, m_hint->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry)));
        ASSERT_EQ(S_OK, entry->SetHeading(CComBSTR(heading)));
    }

    // Draws the hint with `heading` in `bounds`; answers the ink's
    // rectangle after checking that every drawn pixel is the hint's grey and
    // that the DC's text colour is back.
    RECT Draw(CDrawing& drawing, PCWSTR heading, const RECT& bounds) {
        SetHeading(heading);
        const COLORREF before = RGB(1, 2, 3);
        SetTextColor(drawing.Dc(), before);
        EXPECT_EQ(S_OK, m_hint->Draw(0, drawing.Dc(), &bounds));
        EXPECT_EQ(before, GetTextColor(drawing.Dc()));
        int otherColours = -1;
        const RECT ink = drawing.Ink(&otherColours);
        EXPECT_EQ(0, otherColours);
        EXPECT_LT(ink.left, ink.right) << "nothing was drawn";
        return ink;
    }

    CComPtr<IContentItemCallbacks> m_hint;
};

}  // namespace

TEST_F(HintItem, AShortHeadingIsGreyCentredAndStartsAtTheTop) {
    CDrawing drawing;
    const RECT bounds = {20, 30, 380, 190};
    const RECT ink = Draw(drawing, L"Drop here", bounds);
    // Centred by the text's advance width; the ink starts a pixel or two
    // inside it.
    const LONG start = bounds.left + (bounds.right - bounds.left - drawing.TextWidth(L"Drop here")) / 2;
    EXPECT_GE(ink.left, start);
    EXPECT_LE(ink.left, start + 2);
    EXPECT_GE(ink.top, bounds.top);
    EXPECT_LE(ink.bottom, bounds.top + drawing.LineHeight());  // one line, at the top
}

TEST_F(HintItem, ALongHeadingWrapsAtWordsWithEveryLineCentred) {
    CDrawing drawing;
    const RECT bounds = {100, 10, 260, 190};
    const RECT ink = Draw(drawing, L"Drop or paste text, images or files here to send them to your friends.", bounds);
    EXPECT_GE(ink.left, bounds.left);
    EXPECT_LE(ink.right, bounds.right);
    const int lineHeight = drawing.LineHeight();
    EXPECT_GT(ink.bottom - ink.top, 2 * lineHeight);  // at least three lines
    const LONG middle = (bounds.left + bounds.right) / 2;
    int lines = 0;
    for (LONG top = bounds.top; top < ink.bottom; top += lineHeight, ++lines) {
        const RECT line = drawing.InkIn({bounds.left, top, bounds.right, top + lineHeight});
        ASSERT_LT(line.left, line.right) << "line " << lines << " is empty";
        EXPECT_NEAR(middle, (line.left + line.right) / 2, 6) << "line " << lines;
    }
    EXPECT_GE(lines, 3);
}

TEST_F(HintItem, NothingIsClipped) {
    CDrawing drawing;
    // A word wider than the rectangle, in a rectangle lower than a line.
    const RECT bounds = {180, 40, 220, 44};
    const RECT ink = Draw(drawing, L"Supercalifragilistic", bounds);
    EXPECT_LT(ink.left, bounds.left);
    EXPECT_GT(ink.right, bounds.right);
    EXPECT_GT(ink.bottom, bounds.bottom);
}

TEST_F(HintItem, AnAmpersandIsDrawnAsOne) {
    CDrawing drawing;
    const RECT bounds = {0, 0, CDrawing::kWidth, CDrawing::kHeight};
    // As a prefix the ampersand would vanish and underline the D.
    const RECT ink = Draw(drawing, L"R&D", bounds);
    EXPECT_NEAR(drawing.TextWidth(L"R&D"), ink.right - ink.left, 3);
    EXPECT_LT(ink.bottom - ink.top, drawing.LineHeight());
}

TEST_F(HintItem, WithoutAHeadingNothingIsDrawn) {
    CDrawing drawing;
    const RECT bounds = {0, 0, CDrawing::kWidth, CDrawing::kHeight};
    SetTextColor(drawing.Dc(), RGB(1, 2, 3));
    EXPECT_EQ(S_OK, m_hint->Draw(0, drawing.Dc(), &bounds));
    int otherColours = -1;
    const RECT ink = drawing.Ink(&otherColours);
    EXPECT_GE(ink.left, ink.right);
    EXPECT_EQ(RGB(1, 2, 3), GetTextColor(drawing.Dc()));
    EXPECT_EQ(E_POINTER, m_hint->Draw(0, drawing.Dc(), nullptr));
}

TEST_F(HintItem, EveryOtherCallbackIsLeftToTheHostAndTouchesNothing) {
    int height = 7;
    EXPECT_EQ(E_NOTIMPL, m_hint->GetHeight(0, nullptr, 100, &height));
    EXPECT_EQ(7, height);
    EXPECT_EQ(E_NOTIMPL, m_hint->Open());
    EXPECT_EQ(E_NOTIMPL, m_hint->Reserved6());
    EXPECT_EQ(E_NOTIMPL, m_hint->Reserved7(1, 2, 3, 4));
    BSTR title = nullptr;
    int flags = 7;
    IUnknown* view = reinterpret_cast<IUnknown*>(1);
    VARIANT_BOOL cancel = VARIANT_TRUE;
    EXPECT_EQ(E_NOTIMPL, m_hint->CreateDetailsView(&title, &flags, &view, &cancel));
    EXPECT_EQ(nullptr, title);
    EXPECT_EQ(7, flags);
    EXPECT_EQ(reinterpret_cast<IUnknown*>(1), view);
    EXPECT_EQ(VARIANT_TRUE, cancel);
    EXPECT_EQ(E_NOTIMPL, m_hint->Reserved9(5));
    cancel = VARIANT_FALSE;
    EXPECT_EQ(E_NOTIMPL, m_hint->OnRemoving(&cancel));
    EXPECT_EQ(VARIANT_FALSE, cancel);
}

TEST_F(HintItem, ItsIdentityOutersTheListEntryWhichAnswersEverythingElse) {
    // No item interfaces of its own: the first such query already goes to
    // the list entry, which is made for it and has none of them either.
    for (const IID& iid : {IID_ISharedItem, IID_IContextMenu, IID_IObjectWithSite}) {
        CComPtr<IUnknown> none;
        EXPECT_EQ(E_NOINTERFACE, m_hint->QueryInterface(iid, reinterpret_cast<void**>(&none)));
        EXPECT_EQ(S_FALSE, HostCanUnloadNow());  // the list entry lives
    }
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, m_hint->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(m_hint.p), identity.p);
    CComPtr<IContentItem> entry;
    ASSERT_EQ(S_OK, m_hint->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry)));
    CComPtr<IUnknown> back;
    ASSERT_EQ(S_OK, entry->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)));
    EXPECT_EQ(identity.p, back.p);
}
