// The picture's details view: the scaling table drawn for real and measured
// by pixels, a drawing before any rectangle, a view without a picture, and
// in a real control host window its right-click menu and its double-click.
#include "items/imageitemview.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "classlib/axwindow.h"
#include "items/descriptionnames.h"
#include "p2p/xml/xmlelement.h"
#include "tests/common/topdowndib.h"
#include "tests/engine/scriptedstream.h"
#include "tests/items/imagetest.h"
#include "tests/items/itemtest.h"
#include "tests/items/menukeys.h"
#include "tests/common/messagepump.h"

namespace {

constexpr uint32_t kBackground = 0x808080;  // in no picture of the pattern

// A grey 32-bit surface that a view draws into; bounds lie at kOrigin.
class CSurface {
public:
    static constexpr int kSize = 900;
    static constexpr int kOrigin = 250;

    CSurface() {
        const BITMAPINFO info = TopDownDibInfo(kSize, kSize);
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        m_old = SelectObject(m_dc, m_bitmap);
        std::fill(m_bits, m_bits + kSize * kSize, kBackground);
    }
    ~CSurface() {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }

    // Draws the view through IViewObject into bounds of width x height.
    void Draw(IUnknown* view, LONG width, LONG height) {
        CComPtr<IViewObject> drawing;
        ASSERT_EQ(S_OK, view->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&drawing)));
        const RECTL bounds = {kOrigin, kOrigin, kOrigin + width, kOrigin + height};
        ASSERT_EQ(S_OK, drawing->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, m_dc, &bounds, nullptr,
                                      nullptr, 0));
        GdiFlush();
    }

    // The smallest rectangle around every pixel that is not the
    // background, relative to the bounds' corner; empty when none.
    RECT Drawn() const {
        RECT box = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                if ((m_bits[y * kSize + x] & 0xFFFFFF) == kBackground) continue;
                box.left = std::min<LONG>(box.left, x - kOrigin);
                box.top = std::min<LONG>(box.top, y - kOrigin);
                box.right = std::max<LONG>(box.right, x - kOrigin + 1);
                box.bottom = std::max<LONG>(box.bottom, y - kOrigin + 1);
            }
        }
        return box.left == INT_MAX ? RECT{} : box;
    }

    // The pixel at (x, y) from the bounds' corner, 0x00RRGGBB.
    uint32_t At(int x, int y) const { return m_bits[(y + kOrigin) * kSize + x + kOrigin] & 0xFFFFFF; }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
    uint32_t* m_bits = nullptr;
};

std::string Describe(const RECT& r) {
    return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + " at " +
           std::to_string(r.left) + "," + std::to_string(r.top);
}

class ImageItemView : public HostTest {
protected:
    void TearDown() override {
        // A view lets go of itself from the message loop after a menu.
        PumpUntil([] { return HostCanUnloadNow() == S_OK; }, 2000);
        EXPECT_EQ(S_OK, HostCanUnloadNow());
        HostTest::TearDown();
    }

    static CComPtr<IUnknown> MakeView(IUnknown* item) {
        CComPtr<IContentItemCallbacks> callbacks;
        EXPECT_EQ(S_OK, item->QueryInterface(IID_IContentItemCallbacks, reinterpret_cast<void**>(&callbacks)));
        IUnknown* view = nullptr;
        EXPECT_EQ(S_OK, callbacks->CreateDetailsView(nullptr, nullptr, &view, nullptr));
        CComPtr<IUnknown> held;
        held.Attach(view);
        return held;
    }
    static void SetRect(IUnknown* view, LONG width, LONG height) {
        CComPtr<IOleInPlaceObject> inPlace;
        ASSERT_EQ(S_OK, view->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)));
        const RECT position = {30, 40, 30 + width, 40 + height};
        ASSERT_EQ(S_OK, inPlace->SetObjectRects(&position, &position));
    }
    // A received picture that has not arrived yet.
    static CComPtr<ISharedItem> Arriving() {
        p2p::XmlElement element(QN_IMAGE);
        element.SetAttr(QN_WIDTH, "30"), element.SetAttr(QN_HEIGHT, "20"), element.SetAttr(QN_IMAGE_SIZE, "9000");
        ISharedItem* made = nullptr;
        EXPECT_EQ(S_OK, CreateImageItemFromXml(nullptr, &element, new CScriptedStream, &made));
        return CComPtr<ISharedItem>(made);
    }
};

}  // namespace

TEST_F(ImageItemView, IsScaledOncePerRectangleToFitCentredAndNeverMoreThanFiveTimes) {
    struct Case {
        const char* name;
        LONG pictureWidth, pictureHeight;
        LONG rectWidth, rectHeight;  // given by SetObjectRects; 0: none
        LONG drawWidth, drawHeight;
        RECT expected;               // left, top, right, bottom within the bounds
    };
    const Case cases[] = {
        {"shrunk to a quarter", 1024, 512, 256, 256, 256, 256, {0, 64, 256, 192}},
        {"enlarged four times", 100, 50, 400, 400, 400, 400, {0, 100, 400, 300}},
        {"enlarged at most five times", 10, 10, 200, 100, 200, 100, {75, 25, 125, 75}},
        {"three pixels at one half is one", 3, 10, 100, 5, 100, 5, {49, 0, 50, 5}},
        {"scaled to the first drawing's bounds", 1024, 512, 0, 0, 256, 256, {0, 64, 256, 192}},
        {"drawn larger than its scaling: not rescaled", 1024, 512, 256, 256, 512, 512, {128, 192, 384, 320}},
        {"drawn smaller than its scaling: centred, cut", 100, 50, 400, 400, 200, 200, {-100, 0, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, c.pictureWidth, c.pictureHeight});
        ASSERT_TRUE(item);
        CComPtr<IUnknown> view = MakeView(item);
        ASSERT_TRUE(view);
        if (c.rectWidth) SetRect(view, c.rectWidth, c.rectHeight);
        CSurface surface;
        surface.Draw(view, c.drawWidth, c.drawHeight);
        EXPECT_EQ(Describe(c.expected), Describe(surface.Drawn()));
    }
}

TEST_F(ImageItemView, DrawsThePictureItselfAndKeepsItAfterTheItemWasRemoved) {
    CComObject<CImageItem>* object = nullptr;
    CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, 7, 3}, &object);
    ASSERT_TRUE(item);
    CComPtr<IUnknown> view = MakeView(item);
    const std::vector<uint32_t> picture = ReadPixels(object->Bitmap());
    item.Release();  // the view holds the item and so its picture
    SetRect(view, 7, 3);
    CSurface surface;
    surface.Draw(view, 7, 3);
    EXPECT_EQ(Describe({0, 0, 7, 3}), Describe(surface.Drawn()));
    // At scale 1, the very pixels.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 7; ++x) EXPECT_EQ(picture[size_t(y) * 7 + x], surface.At(x, y)) << x << "," << y;
    }
}

TEST_F(ImageItemView, IdentityIsTheFlagsInterfaceAndFlagsChangeNothing) {
    CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, 10, 10});
    ASSERT_TRUE(item);
    CComPtr<IUnknown> view = MakeView(item);
    CComPtr<IDetailsViewFlags> flags;
    ASSERT_EQ(S_OK, view->QueryInterface(IID_IDetailsViewFlags, reinterpret_cast<void**>(&flags)));
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, flags->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(flags.p), identity.p);
    EXPECT_EQ(view.p, identity.p);
    const int value = 0x300D;
    EXPECT_EQ(S_OK, flags->SetFlags(&value));
    SetRect(view, 200, 100);
    CSurface surface;
    surface.Draw(view, 200, 100);
    EXPECT_EQ(Describe({75, 25, 125, 75}), Describe(surface.Drawn()));
}

TEST_F(ImageItemView, AViewMadeBeforeThePictureArrivedDrawsNothing) {
    CComPtr<ISharedItem> item = Arriving();
    ASSERT_TRUE(item);
    CComPtr<IUnknown> view = MakeView(item);
    ASSERT_TRUE(view);
    SetRect(view, 200, 100);
    CSurface surface;
    surface.Draw(view, 200, 100);
    EXPECT_EQ(Describe({}), Describe(surface.Drawn()));
}

// In the control host window that the host's details pane and the share
// dialog use: drawn where it belongs, the right-click menu, the double-click.
class ImageItemViewHosted : public ImageItemView {
protected:
    void SetUp() override {
        ImageItemView::SetUp();
        ASSERT_TRUE(AtlAxWinInit());
        RECT rect = {10, 10, 310, 210};
        ASSERT_TRUE(m_host.Create(nullptr, rect, nullptr, WS_POPUP | WS_VISIBLE));
        SetForegroundWindow(m_host);
        SetActiveWindow(m_host);
    }
    void TearDown() override {
        m_host.DestroyWindow();
        ImageItemView::TearDown();
    }

    LRESULT Send(UINT msg, LPARAM lParam = 0) { return SendMessageW(m_host, msg, 0, lParam); }

    CAxWindow m_host;
};

TEST_F(ImageItemViewHosted, ARightClickOffersTheContentCommandsAndADoubleClickOpensNothing) {
    CComObject<CImageItem>* object = nullptr;
    CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, 30, 20}, &object);
    ASSERT_TRUE(item);
    ASSERT_EQ(S_OK, m_host.AttachControl(MakeView(item), nullptr));

    Send(WM_LBUTTONDBLCLK, MAKELPARAM(150, 100));
    EXPECT_TRUE(object->FilePath().IsEmpty());  // Open would have saved the picture

    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    {
        CMenuKeys keys(2);  // Open, Copy, Save...: the second is Copy
        Send(WM_CONTEXTMENU, MAKELPARAM(150, 100));
        EXPECT_TRUE(keys.MenuWasOpen());
    }
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
}

TEST_F(ImageItemViewHosted, ARightClickOnAPictureStillArrivingShowsNoMenu) {
    CComPtr<ISharedItem> item = Arriving();
    ASSERT_TRUE(item);
    ASSERT_EQ(S_OK, m_host.AttachControl(MakeView(item), nullptr));
    CMenuKeys keys(1);
    Send(WM_CONTEXTMENU, MAKELPARAM(150, 100));
    EXPECT_FALSE(keys.MenuWasOpen());
}
