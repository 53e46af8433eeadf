// CFileItemView: its interfaces, its drawing read back by pixels, the menu
// and the double-click through the message map (windowless in the class
// library's control host, and windowed), and the item it keeps alive.
#include "tests/items/filetest.h"

#include <functional>
#include <memory>
#include <utility>

#include "classlib/axhostwindow.h"
#include "classlib/axwindow.h"
#include "classlib/utf8conversion.h"
#include "items/fileitemview.h"
#include "tests/common/messagepump.h"
#include "tests/common/shelllog.h"
#include "tests/items/dibcanvas.h"
#include "tests/items/menukeys.h"

namespace {

// Text is measured in whatever font the DC holds, so the font is selected for the call and the
// previous one put back. The caller's DC stays unchanged, and a font the caller created can be
// deleted straight afterwards.
SIZE Extent(HDC dc, HFONT font, const CString& text) {
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, text.GetLength(), &size);
    SelectObject(dc, old);
    return size;
}

class FileItemView : public FileItemTest {
protected:
    // The item's view, as the host gets it, and the object behind it.
    static CComPtr<IUnknown> ViewOf(ISharedItem* item, CFileItemView** object = nullptr) {
        CComPtr<IContentItemCallbacks> callbacks;
        EXPECT_EQ(S_OK, item->QueryInterface(IID_IContentItemCallbacks, reinterpret_cast<void**>(&callbacks)));
        CComBSTR title;
        // Flags and cancel go in with known values, so the checks after the call show whether the
        // method wrote to either.
        int flags = 0x300D;
        VARIANT_BOOL cancel = VARIANT_FALSE;
        IUnknown* view = nullptr;
        EXPECT_EQ(S_OK, callbacks->CreateDetailsView(&title, &flags, &view, &cancel));
        EXPECT_EQ(0x300D, flags);  // left as it was
        EXPECT_EQ(VARIANT_FALSE, cancel);
        CComPtr<IUnknown> held;
        // Attach takes over the reference the call handed out without adding another. An extra one
        // would keep the view alive past its last Release and upset the tests that watch it go.
        held.Attach(view);
        // The cast is unchecked. It relies on the returned pointer being the object's
        // IDetailsViewFlags base, which the identity test below confirms. The object pointer
        // carries no reference, so it is good only while the view is held.
        if (object) *object = static_cast<CFileItemView*>(static_cast<IDetailsViewFlags*>(view));
        return held;
    }
};

// A top-level window with a control host window filling it, the control
// attached, active as the host's details pane would be.
class CHostFrame {
public:
    // Builds the top window, then the host window inside it, then attaches the control. If the
    // host window can't be made it returns early and m_attached keeps its failure value, so
    // callers assert on m_attached before using the frame.
    CHostFrame(IUnknown* control, bool allowWindowless) {
        AtlAxWinInit();
        m_top = CreateWindowExW(0, L"STATIC", L"details", WS_POPUP | WS_VISIBLE, 20, 20, 320, 240, nullptr, nullptr,
                                nullptr, nullptr);
        RECT rect = {0, 0, 320, 240};
        m_host.Create(m_top, rect, nullptr, WS_CHILD | WS_VISIBLE, 0, 0);
        if (!m_host.m_hWnd) return;
        CComPtr<IAxWinAmbientDispatchEx> ambient;
        // Has to come before AttachControl, because the control is activated while being attached
        // and that is when it becomes windowless or gets a window.
        if (SUCCEEDED(m_host.QueryHost(&ambient)))
            ambient->put_AllowWindowlessActivation(allowWindowless ? VARIANT_TRUE : VARIANT_FALSE);
        m_attached = m_host.AttachControl(control, &m_spHost);
        SetForegroundWindow(m_top);
        SetActiveWindow(m_top);
        PumpPending();
    }
    // Destroying the top window destroys the host window, its child, as well. Pumping then handles
    // what that leaves in the queue, and m_spHost is released only after this body, with the other
    // members.
    ~CHostFrame() {
        DestroyWindow(m_top);
        PumpPending();
    }
    HRESULT m_attached = E_UNEXPECTED;
    HWND m_top = nullptr;
    CAxWindow m_host;
    CComPtr<IUnknown> m_spHost;
};

}  // namespace

TEST_F(FileItemView, ItsIdentityIsTheFlagsAndItOffersTheControlInterfaces) {
    const CComPtr<ISharedItem> item = Drop({MakeFile(L"view.txt", "x")});
    ASSERT_TRUE(item);
    CFileItemView* object = nullptr;
    CComPtr<IUnknown> view = ViewOf(item, &object);
    ASSERT_TRUE(view);
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, view->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    // The object has several interface bases, each with its own IUnknown part, so the route of the
    // cast matters. COM requires every query for IUnknown to give the same pointer, and here it
    // must be the one reached through IDetailsViewFlags.
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IDetailsViewFlags*>(object)), identity.p);
    for (const IID& iid : {IID_IDetailsViewFlags, IID_IViewObjectEx, IID_IViewObject2, IID_IViewObject,
                           IID_IOleInPlaceObjectWindowless, IID_IOleInPlaceObject, IID_IOleWindow,
                           IID_IOleInPlaceActiveObject, IID_IOleControl, IID_IOleObject}) {
        CComPtr<IUnknown> itf;
        EXPECT_EQ(S_OK, view->QueryInterface(iid, reinterpret_cast<void**>(&itf)));
    }
    CComQIPtr<IDetailsViewFlags> flags(view);
    const int value = 0x300D;
    EXPECT_EQ(S_OK, flags->SetFlags(&value));
    EXPECT_EQ(0x300D, object->Flags());
}

// The icon centred with its lower edge at the middle, the display name in
// bold under it and the type name under that, each line centred; the DC's
// font and background mode come back as they were.
TEST_F(FileItemView, DrawsTheIconCentredAndTheBoldDisplayNameAndTheTypeNameUnderIt) {
    // The run of wide letters makes the bold and regular widths differ clearly, which the width
    // checks below depend on.
    const CComPtr<ISharedItem> item = Drop({MakeFile(L"WWWWWWWWWW wide name.txt", "x")});
    ASSERT_TRUE(item);
    const CFileItem* file = Object(item);
    ASSERT_TRUE(file->LargeIcon());
    ASSERT_FALSE(file->DisplayName().IsEmpty());  // the shell's own texts, whatever Wine calls them
    CComPtr<IUnknown> view = ViewOf(item);
    CComQIPtr<IViewObject> drawing(view);
    ASSERT_TRUE(drawing);

    // The canvas is larger than the bounds, by 40 pixels at each side and 20 above and below, so a
    // view that ignored the origin of its bounds would draw in the wrong place.
    CDibCanvas canvas(400, 240);
    const HGDIOBJ fontBefore = GetCurrentObject(canvas.Dc(), OBJ_FONT);
    SetBkMode(canvas.Dc(), OPAQUE);
    const RECTL bounds = {40, 20, 360, 220};
    ASSERT_EQ(S_OK, drawing->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds, nullptr,
                                  nullptr, 0));
    EXPECT_EQ(fontBefore, GetCurrentObject(canvas.Dc(), OBJ_FONT));
    EXPECT_EQ(OPAQUE, GetBkMode(canvas.Dc()));

    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    const int middle = (bounds.top + bounds.bottom) / 2;
    // With a 32-pixel icon this is (20 + 220 + 32) / 2 = 136, so the icon's box runs from 104 to
    // 136, around the middle at 120. Across, it runs from 184 to 216, around the centre at 200.
    const int iconBottom = (bounds.top + bounds.bottom + cy) / 2;
    const int centre = (bounds.left + bounds.right) / 2;
    const RECT icon = canvas.InkIn({0, bounds.top, canvas.Width(), iconBottom});
    ASSERT_FALSE(IsRectEmpty(&icon));
    // An icon may have transparent edges, so its ink can be smaller than its box. The checks
    // therefore ask for ink inside the box and roughly centred, within 8 pixels for a 32-pixel
    // icon.
    EXPECT_GE(icon.left, (bounds.left + bounds.right - cx) / 2);
    EXPECT_LE(icon.right, (bounds.left + bounds.right + cx) / 2 + 1);
    EXPECT_GE(icon.top, iconBottom - cy);
    EXPECT_LE(std::abs((icon.left + icon.right) / 2 - centre), cx / 4);
    EXPECT_LT(icon.top, middle);  // the icon sits above the middle, the names below

    HFONT regular = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW bold = {};
    GetObjectW(regular, sizeof(bold), &bold);
    // Only the weight changes; face and height stay those of the stock GUI font, so the test
    // measures with the font the view is expected to use.
    bold.lfWeight = FW_BOLD;
    HFONT boldFont = CreateFontIndirectW(&bold);
    const SIZE nameBold = Extent(canvas.Dc(), boldFont, file->DisplayName());
    const SIZE nameRegular = Extent(canvas.Dc(), regular, file->DisplayName());
    DeleteObject(boldFont);
    ASSERT_GT(nameBold.cx, nameRegular.cx);

    // The strip is one bold line high, which keeps the type name on the next line out of the
    // measurement.
    const RECT name = canvas.InkIn({0, iconBottom, canvas.Width(), iconBottom + nameBold.cy});
    ASSERT_FALSE(IsRectEmpty(&name));
    EXPECT_LE(std::abs((name.left + name.right) / 2 - centre), 2);
    // Ink is a little narrower than the advance: closer to bold than to regular.
    EXPECT_GT(name.right - name.left, (nameBold.cx + nameRegular.cx) / 2 - 2);
    EXPECT_LE(name.right - name.left, nameBold.cx + 1);

    // The whole picture, pixel for pixel: the same icon, bold name and type
    // name drawn where the layout puts them.
    CDibCanvas expected(400, 240);
    DrawIcon(expected.Dc(), (bounds.left + bounds.right - cx) / 2, iconBottom - cy, file->LargeIcon());
    SetBkMode(expected.Dc(), TRANSPARENT);
    HFONT boldAgain = CreateFontIndirectW(&bold);
    // Keeps the DC's original font. The later switch to the regular font returns the bold one,
    // which is ignored; old goes back in at the end so that boldAgain is no longer selected when
    // it is deleted.
    const HGDIOBJ old = SelectObject(expected.Dc(), boldAgain);
    TextOutW(expected.Dc(), (bounds.left + bounds.right - nameBold.cx) / 2, iconBottom, file->DisplayName(),
             file->DisplayName().GetLength());
    SelectObject(expected.Dc(), regular);
    const SIZE typeSize = Extent(expected.Dc(), regular, file->TypeName());
    TextOutW(expected.Dc(), (bounds.left + bounds.right - typeSize.cx) / 2, iconBottom + nameBold.cy, file->TypeName(),
             file->TypeName().GetLength());
    SelectObject(expected.Dc(), old);
    DeleteObject(boldAgain);
    int differing = 0;
    // Adds one for each of the 96,000 pixels where the two canvases disagree about ink, so stray
    // marks outside the layout count too.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 400; ++x) differing += canvas.Inked(x, y) != expected.Inked(x, y);
    EXPECT_EQ(0, differing);
    const RECT type = canvas.InkIn({0, iconBottom + nameBold.cy, canvas.Width(), bounds.bottom});
    // Works for both cases: an empty type name must leave the strip under the name blank, and any
    // other must leave ink there.
    EXPECT_EQ(file->TypeName().IsEmpty(), static_cast<bool>(IsRectEmpty(&type)));
}

TEST_F(FileItemView, WindowlessInTheControlHostItsMenuOffersTheContentCommandsAndADoubleClickOpens) {
    CShellLog log;
    const std::wstring path = MakeFile(L"hosted.txt", "x");
    const CComPtr<ISharedItem> item = Drop({path});
    ASSERT_TRUE(item);
    CFileItemView* object = nullptr;
    CComPtr<IUnknown> view = ViewOf(item, &object);
    CHostFrame frame(view, true);
    ASSERT_EQ(S_OK, frame.m_attached);
    EXPECT_TRUE(object->m_bWndLess);
    CComQIPtr<IOleInPlaceObjectWindowless> windowless(view);
    ASSERT_TRUE(windowless);

    // This rectangle is only 2 pixels wide, so a view that accepted it would no longer be 320
    // wide, the width of the host window.
    const RECT elsewhere = {1, 2, 3, 4};
    EXPECT_EQ(S_OK, windowless->SetObjectRects(&elsewhere, &elsewhere));
    EXPECT_EQ(320, object->m_rcPos.right - object->m_rcPos.left);  // kept

    {
        CMenuKeys keys(2);  // Open, then Copy
        LRESULT result = -1;
        // A windowless control has no window to send to, so the message goes in through the
        // interface. S_OK says it was handled, and result starts at -1 so that the 0 must have
        // been written by the handler.
        EXPECT_EQ(S_OK, windowless->OnWindowMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(frame.m_host.m_hWnd),
                                                    MAKELPARAM(100, 100), &result));
        EXPECT_TRUE(keys.MenuWasOpen());
        EXPECT_EQ(0, result);
    }
    ASSERT_TRUE(OpenClipboard(nullptr));
    // A file list on the clipboard is the sign that Copy ran. The clipboard is then emptied so the
    // file doesn't stay on it after the test.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    EmptyClipboard();
    CloseClipboard();

    LRESULT result = -1;
    EXPECT_EQ(S_OK, windowless->OnWindowMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10), &result));
    EXPECT_EQ(0, result);
    const std::vector<std::string> lines = log.WaitForLines(1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(Utf8FromWide(path))) << lines[0];
}

TEST_F(FileItemView, ForAFileBeingReceivedTheViewShowsNoMenuAndADoubleClickOpensNothing) {
    CShellLog log;
    CComPtr<ISharedItem> item = Receive(Utf8FromWide(Unique(L"arriving") + L".txt"), "10", NewStream());
    ASSERT_TRUE(item);
    CFileItemView* object = nullptr;
    CComPtr<IUnknown> view = ViewOf(item, &object);
    CHostFrame frame(view, false);  // with a window of its own
    ASSERT_EQ(S_OK, frame.m_attached);
    ASSERT_FALSE(object->m_bWndLess);
    HWND window = object->m_hWnd;
    ASSERT_TRUE(window);
    EXPECT_EQ(frame.m_host.m_hWnd, GetParent(window));
    // Windows produces double-click messages only for window classes with this style. The test
    // sends WM_LBUTTONDBLCLK directly, which would work without it, so the style is checked
    // separately.
    EXPECT_TRUE(GetClassLongW(window, GCL_STYLE) & CS_DBLCLKS);

    CMenuKeys keys(1);
    EXPECT_EQ(0, SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(50, 50)));
    EXPECT_FALSE(keys.MenuWasOpen());
    EXPECT_EQ(0, SendMessageW(window, WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10)));
    // A file that opens does reach the log: nothing came before it.
    const std::wstring path = MakeFile(L"marker.txt", "x");
    // If the double-click had opened the arriving file, its line would stand first in the log and
    // the path check on lines[0] would fail.
    const CComPtr<ISharedItem> marker = Drop({path});
    ASSERT_EQ(S_OK, Object(marker)->Open());
    const std::vector<std::string> lines = log.WaitForLines(1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(Utf8FromWide(path))) << lines[0];
}

// A timer callback gets no context pointer, so the work it is to do is passed through this global.
// Empty means nothing is pending or the work has begun.
std::function<void()> g_letGo;

void CALLBACK LetGoFromTimer(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
    // A timer repeats until killed, so it is stopped before the work, which pumps messages itself.
    // The exchange empties g_letGo before calling it, so a nested call would find nothing to run.
    KillTimer(nullptr, id);
    if (g_letGo) std::exchange(g_letGo, nullptr)();
}

TEST_F(FileItemView, TheHostMayLetGoOfTheViewWhileItsMenuIsOpen) {
    const std::wstring path = MakeFile(L"menu.txt", "x");
    CComPtr<ISharedItem> item = Drop({path});
    ASSERT_TRUE(item);
    CFileItemView* object = nullptr;
    CComPtr<IUnknown> view = ViewOf(item, &object);
    item.Release();  // the view holds the item
    auto frame = std::make_unique<CHostFrame>(view, false);
    ASSERT_EQ(S_OK, frame->m_attached);
    // The handle is copied now, because the object may be gone once the menu has been open.
    const HWND window = object->m_hWnd;
    ASSERT_TRUE(window);

    // While the menu is open the host takes its details pane down.
    g_letGo = [&] {
        frame.reset();
        view.Release();
    };
    // With no window given, the callback runs wherever this thread dispatches messages, and the
    // menu's modal loop does that while SendMessageW is still waiting.
    const UINT_PTR timer = SetTimer(nullptr, 0, 0, LetGoFromTimer);
    ASSERT_NE(0u, timer);
    {
        CMenuKeys keys(0);  // Escape, should the menu outlive its window
        SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(50, 50));
        EXPECT_FALSE(g_letGo);  // the host let go inside the menu's loop
    }
    EXPECT_FALSE(view);
    // The view outlived its own handler and goes from the message loop.
    EXPECT_EQ(S_FALSE, HostCanUnloadNow());
    EXPECT_TRUE(PumpUntil([] { return HostCanUnloadNow() == S_OK; }, 2000));
}

TEST_F(FileItemView, TheViewKeepsItsItemAfterTheListLetItGo) {
    // The stream reports its deletion through this flag's address, so the flag is declared first
    // and outlives everything that may hold the stream.
    bool deleted = false;
    CScriptedStream* stream = NewStream(&deleted);
    CComPtr<ISharedItem> item = Receive(Utf8FromWide(Unique(L"kept") + L".txt"), "3", stream);
    ASSERT_TRUE(item);
    const std::wstring path = PathOf(item);
    // The bytes are queued before the read event is fired, so they are there when the item reads.
    // Three bytes match the announced size of 3.
    stream->m_reads.push_back(StreamStep::DeliverBytes(Bytes("abc")));
    stream->Fire(p2p::SE_READ);
    CComPtr<IUnknown> view = ViewOf(item);
    CTestContainer* container = nullptr;
    CComPtr<IItemContainer> site = CTestContainer::Make(&container);
    container->List(item);
    // From here the container's list and the view hold the item. The remove command takes away the
    // first, leaving the view alone to keep the file on disk.
    item.Release();
    EXPECT_EQ(S_OK, InvokeCommand(container->m_listed.at(0), MAKEINTRESOURCEA(CMD_REMOVE_OR_CANCEL)));
    EXPECT_TRUE(container->m_listed.empty());
    EXPECT_TRUE(Exists(path));  // the item lives on in its view
    CComQIPtr<IViewObject> drawing(view);
    CDibCanvas canvas(200, 200);
    const RECTL bounds = {0, 0, 200, 200};
    EXPECT_EQ(S_OK, drawing->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds, nullptr,
                                  nullptr, 0));
    const RECT ink = canvas.InkIn({0, 0, 200, 200});
    EXPECT_FALSE(IsRectEmpty(&ink));
    // The drawing pointer is a second reference to the view, so both must go before the view, its
    // item, the received file and the stream can.
    drawing.Release();
    view.Release();
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(deleted);
}
