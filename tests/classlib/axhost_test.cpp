// The control base and the control host together: two small controls (one
// windowed with an edit child, one that draws itself and may run
// windowless) hosted in "AtlAxWin71" windows inside a dialog from a
// template, as the share dialog hosts its preview.
#include "classlib/axdialogimpl.h"
#include "classlib/axhostwindow.h"
#include "classlib/axwindow.h"
#include "classlib/comclassfactory.h"
#include "classlib/comcoclass.h"
#include "classlib/comcontrol.h"
#include "classlib/comobject.h"
#include "classlib/containedwindow.h"
#include "classlib/oleinplaceactiveobjectimpl.h"
#include "classlib/oleinplaceobjectwindowlessimpl.h"
#include "classlib/oleobjectimpl.h"
#include "classlib/olecontrolimpl.h"
#include "classlib/viewobjecteximpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/classlib/activextests.h"
#include "tests/common/fakeambient.h"
#include "tests/common/messagepump.h"
#include "tests/common/topdowndib.h"

namespace {

// The tests below read this module's lock count before and after their work, to see whether every
// object made in between has gone.
CAtlModule g_module(GUID_NULL, nullptr, 0);

class COleEnvironment : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(S_OK, OleInitialize(nullptr)); }
    void TearDown() override { OleUninitialize(); }
};
// Registered while statics are initialized, so it is in place before the first test runs.
// GoogleTest takes ownership of the environment, so nothing here deletes it.
testing::Environment* const g_ole = testing::AddGlobalTestEnvironment(new COleEnvironment);

// Red, green and blue differ within each colour, so swapped channels in the read-back pixels would
// not compare equal.
constexpr COLORREF kLeftColor = RGB(200, 30, 40);
constexpr COLORREF kRightColor = RGB(20, 40, 210);

// What both test controls record of what reached them.
template <class T>
class CTestControl : public CComObjectRoot,
                     public CComControl<T>,
                     public IViewObjectExImpl<T>,
                     public IOleInPlaceObjectWindowlessImpl<T>,
                     public IOleInPlaceActiveObjectImpl<T>,
                     public IOleControlImpl<T>,
                     public IOleObjectImpl<T> {
public:
    // Being a static of a template, this is one counter for each T: CEditControl and CDrawControl
    // count apart, and the release test adds the two.
    static inline int s_live = 0;

    CTestControl() { ++s_live; }
    ~CTestControl() override { --s_live; }

    BEGIN_COM_MAP(T)
        COM_INTERFACE_ENTRIES_CONTROL()
    END_COM_MAP()

    HRESULT OnAmbientChanged(DISPID dispid) override {
        ++m_ambientChanges;
        m_lastAmbientChange = dispid;
        // The old font goes before the new one is asked for. When no ambient font can be had the
        // pointer therefore stays null, which the tests take as the sign that the font is gone.
        m_spFont.Release();
        this->GetAmbientFont(&m_spFont);
        return S_OK;
    }

    LRESULT OnContextMenu(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& /*bHandled*/) {
        ++m_contextMenus;
        // The casts to short keep the sign, since screen coordinates can be negative on a monitor
        // left of or above the primary one: a low word of 0xFFF6 must read as -10, not 65526.
        m_contextMenuPoint = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        return 0;
    }

    int m_ambientChanges = 0;
    DISPID m_lastAmbientChange = 0;
    CComPtr<IFont> m_spFont;
    int m_contextMenus = 0;
    POINT m_contextMenuPoint = {};
};

// A windowed control whose multi-line edit child fills it.
class CEditControl : public CTestControl<CEditControl> {
public:
    // The 1 sends the edit's messages to ALT_MSG_MAP(1) below. Setting m_bWindowOnly in the
    // constructor puts it in place before a host can activate the control.
    CEditControl() : m_wndChild(L"Edit", this, 1) { m_bWindowOnly = true; }

    BEGIN_MSG_MAP(CEditControl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        CHAIN_MSG_MAP(CComControl<CEditControl>)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_GETDLGCODE, OnChildGetDlgCode)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnChildContextMenu)
    END_MSG_MAP()

    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) override {
        // The base runs first and takes over the new position; then the edit is resized to match.
        // The edit lies in the control's own client coordinates, so it stays at 0, 0 and takes
        // just the size: a position of {4, 4, 154, 94} makes it 150 by 90. The edit may not exist
        // yet when the rectangles arrive.
        IOleInPlaceObjectWindowlessImpl<CEditControl>::SetObjectRects(position, clip);
        if (m_wndChild.m_hWnd)
            m_wndChild.SetWindowPos(nullptr, 0, 0, position->right - position->left,
                                    position->bottom - position->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return S_OK;
    }

    LRESULT OnCreate(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
        RECT rect;
        GetWindowRect(&rect);
        // GetWindowRect answers in screen coordinates, and the shift leaves the bare size at the
        // origin: {100, 50, 250, 140} becomes {0, 0, 150, 90}.
        OffsetRect(&rect, -rect.left, -rect.top);
        m_wndChild.Create(m_hWnd, rect, L"text", 0x56201044);
        return 0;
    }

    LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
        // The base handler runs before the focus is passed on to the edit, which happens only
        // while the control is in-place active and the edit exists. Setting bHandled to FALSE lets
        // the message map carry on with the entries after this one.
        CComControlBase::OnSetFocus(uMsg, wParam, lParam, bHandled);
        if (m_bInPlaceActive && m_wndChild.m_hWnd) m_wndChild.SetFocus();
        bHandled = FALSE;
        return 0;
    }

    LRESULT OnChildGetDlgCode(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/) {
        LRESULT code = m_wndChild.DefWindowProc(uMsg, wParam, lParam);
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        // lParam is null when the dialog manager asks in general rather than about one message, so
        // it is checked before use. Only the DLGC_WANTALLKEYS bit is cleared, and only for a Tab
        // key press; the edit's other answers stay as they were.
        if (m_bLetTabOut && msg && msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) code &= ~DLGC_WANTALLKEYS;
        return code;
    }

    // The edit would show its own menu; the control's takes its place.
    LRESULT OnChildContextMenu(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/) {
        // Sent to the control's own window, where OnContextMenu records it. The point in lParam is
        // in screen coordinates, so it needs no mapping between the two windows.
        return SendMessage(uMsg, wParam, lParam);
    }

    CContainedWindow m_wndChild;
    // Read at each WM_GETDLGCODE, so a change takes effect with the next key.
    bool m_bLetTabOut = true;
};

// Draws its left half in one colour and its right half in another, with
// or without a window of its own.
class CDrawControl : public CTestControl<CDrawControl> {
public:
    BEGIN_MSG_MAP(CDrawControl)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        CHAIN_MSG_MAP(CComControl<CDrawControl>)
    END_MSG_MAP()

    HRESULT OnDrawAdvanced(ATL_DRAWINFO& di) override {
        ++m_draws;
        const RECTL& b = *di.prcBounds;
        // The bounds need not start at 0, so the middle comes from both edges. For 0 to 160 it is
        // 80; FillRect leaves out the right edge, so column 79 has the left colour and column 80
        // the right one.
        LONG middle = (b.left + b.right) / 2;
        RECT left = {b.left, b.top, middle, b.bottom};
        RECT right = {middle, b.top, b.right, b.bottom};
        HBRUSH leftBrush = CreateSolidBrush(kLeftColor);
        HBRUSH rightBrush = CreateSolidBrush(kRightColor);
        FillRect(di.hdcDraw, &left, leftBrush);
        FillRect(di.hdcDraw, &right, rightBrush);
        DeleteObject(leftBrush);
        DeleteObject(rightBrush);
        return S_OK;
    }

    LRESULT OnKeyDown(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
        m_lastKey = static_cast<UINT>(wParam);
        return 0;
    }

    int m_draws = 0;
    UINT m_lastKey = 0;
};

// A plain COM object without IOleObject.
class CNotAControl : public CComObjectRoot, public IPersist {
public:
    // IPersist is the one interface offered besides IUnknown, so a query for IOleObject fails with
    // E_NOINTERFACE, the code that AttachControl is expected to pass on.
    BEGIN_COM_MAP(CNotAControl)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    STDMETHOD(GetClassID)(CLSID* clsid) override {
        *clsid = CLSID_NULL;
        return S_OK;
    }
};

// The test dialog: in WM_INITDIALOG it replaces the placeholder with a
// control host window and attaches its control, as the share dialog does.
class CHostDialog : public CAxDialogImpl<CHostDialog> {
public:
    enum { IDD = IDD_AXTEST };

    BEGIN_MSG_MAP(CHostDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        // The placeholder's rectangle has to be read before the window is destroyed. It comes in
        // screen coordinates and is mapped as two points into the dialog's client area, where the
        // host window is created in its place.
        HWND placeholder = GetDlgItem(IDC_AX_PLACEHOLDER);
        RECT rect;
        ::GetWindowRect(placeholder, &rect);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        ::DestroyWindow(placeholder);
        m_host.Create(m_hWnd, rect, nullptr, 0x52010000, 0, 0);
        // Leaving here keeps m_hrAttach at E_UNEXPECTED, so a test that checks it fails instead of
        // taking the missing host for a success.
        if (!m_host.m_hWnd) return TRUE;
        // The hook runs when the host window exists but has no control yet, the one moment at
        // which a test can change host settings that the activation will read.
        if (m_beforeAttach) m_beforeAttach(m_host);
        m_hrAttach = m_host.AttachControl(m_spControl, &m_spHost);
        return TRUE;
    }

    // These references belong to the dialog object, not to its window: destroying the window does
    // not drop them, and the control can live on until the object itself goes.
    CComPtr<IUnknown> m_spControl;
    CComPtr<IUnknown> m_spHost;
    std::function<void(CAxWindow&)> m_beforeAttach;
    CAxWindow m_host;
    HRESULT m_hrAttach = E_UNEXPECTED;
};

// A dialog whose template holds a control host window of its own.
class CTemplateDialog : public CAxDialogImpl<CTemplateDialog> {
public:
    enum { IDD = IDD_AXTEST_TEMPLATE };
    // The template itself creates the host window, so there is no message for this class to
    // handle.
    DECLARE_EMPTY_MSG_MAP()
};

// A copy of what `window` draws of its client area, read back from a DIB.
class CWindowPixels {
public:
    // With printClient the window is sent WM_PRINTCLIENT directly; otherwise PrintWindow asks for
    // the client area. The two take different paths through the window's drawing code, and the
    // windowless test uses both.
    explicit CWindowPixels(HWND window, bool printClient = false) {
        RECT client;
        GetClientRect(window, &client);
        m_width = client.right;
        m_height = client.bottom;
        const BITMAPINFO info = TopDownDibInfo(m_width, m_height);
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bitmap);
        if (printClient)
            SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        else
            PrintWindow(window, dc, PW_CLIENTONLY);
        // GDI may batch its drawing, so it is flushed before the bits are read. The bits belong to
        // the bitmap and are copied before it is deleted, and the bitmap must be selected out of
        // the DC before that.
        GdiFlush();
        m_copy.assign(m_bits, m_bits + m_width * m_height);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const {
        // Rows run from the top, so pixel (x, y) is at y * width + x. A DIB pixel holds red in the
        // high byte of its three and COLORREF holds it in the low one: 0x00C81E28 is taken apart
        // as 200, 30, 40 and becomes RGB(200, 30, 40). The coordinates are not range checked.
        DWORD pixel = m_copy[y * m_width + x];
        return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    int m_width = 0, m_height = 0;
    DWORD* m_bits = nullptr;
    std::basic_string<DWORD> m_copy;
};

// Runs `attempt` with the dialog active until a run ends with the dialog
// still active: other test processes on the desktop may take the
// foreground, and this thread's focus with it, at any moment. `attempt`
// answers false when the focus was not where it put it.
bool WithFocusKept(HWND dialog, const std::function<bool()>& attempt) {
    // The attempt may run up to 20 times, so it must set up its own starting state each time. The
    // pump before it lets the messages of the activation settle first.
    for (int i = 0; i < 20; ++i) {
        SetActiveWindow(dialog);
        PumpPending(dialog);
        if (attempt() && GetActiveWindow() == dialog) return true;
    }
    return false;
}

template <class T>
CComPtr<T> MakeControl(CComObject<T>** object) {
    *object = nullptr;
    // The caller must keep the returned pointer as long as it uses the raw one, because the raw
    // pointer holds no reference. If creation fails, both are null.
    EXPECT_EQ(S_OK, CComObject<T>::CreateInstance(object));
    return CComPtr<T>(*object);
}

RECT ClientRect(HWND window) {
    RECT rect = {};
    GetClientRect(window, &rect);
    return rect;
}

HWND ControlWindow(IUnknown* control) {
    CComQIPtr<IOleWindow> window(control);
    HWND hwnd = nullptr;
    // Null stands for a control without IOleWindow as well as for one whose GetWindow fails, which
    // is how a windowless control answers.
    if (window && FAILED(window->GetWindow(&hwnd))) return nullptr;
    return hwnd;
}

class AxHostTest : public testing::Test {
protected:
    void TearDown() override {
        // A test may already have destroyed the dialog itself, hence the check. The pump then
        // drains messages left in the queue, so that they do not reach the next test.
        if (m_dialog.m_hWnd) m_dialog.DestroyWindow();
        PumpPending(nullptr);
    }

    // Shows the dialog with `control` attached to its host window.
    void Show(IUnknown* control) {
        m_dialog.m_spControl = control;
        // WM_INITDIALOG is handled before Create returns, so m_hrAttach and m_spHost already have
        // their final values on the next lines.
        ASSERT_TRUE(m_dialog.Create(nullptr));
        ASSERT_EQ(S_OK, m_dialog.m_hrAttach);
        ASSERT_TRUE(m_dialog.m_spHost);
        PumpPending(m_dialog);
    }
    HWND Host() const { return m_dialog.m_host; }

    // Members are destroyed in reverse order of declaration, so this one has to stay declared
    // before m_dialog.
    CFakeAmbient m_ambient;  // outlives the dialog, whose holder may keep it
    CHostDialog m_dialog;
};

TEST_F(AxHostTest, WindowedControlsChildFillsTheHostAndFollowsItsSize) {
    CComObject<CEditControl>* control;
    CComPtr<CEditControl> hold = MakeControl(&control);
    Show(control->GetUnknown());

    HWND window = ControlWindow(control->GetUnknown());
    ASSERT_TRUE(window);
    EXPECT_EQ(Host(), GetParent(window));
    EXPECT_EQ(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
              GetWindowLongW(window, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    ASSERT_TRUE(control->m_wndChild.m_hWnd);
    RECT host = ClientRect(Host());
    RECT child;
    GetWindowRect(control->m_wndChild, &child);
    MapWindowPoints(nullptr, Host(), reinterpret_cast<POINT*>(&child), 2);
    EXPECT_TRUE(EqualRect(&host, &child));
    EXPECT_FALSE(control->m_bWndLess);

    // The size change is sent, not posted, so the results can be read without pumping. The offset
    // of 4, 4 does not show in the expected rectangle, because the child is measured in the host's
    // client coordinates.
    MoveWindow(Host(), 4, 4, 150, 90, TRUE);
    GetWindowRect(control->m_wndChild, &child);
    MapWindowPoints(nullptr, Host(), reinterpret_cast<POINT*>(&child), 2);
    RECT expected = {0, 0, 150, 90};
    EXPECT_TRUE(EqualRect(&expected, &child));
    EXPECT_TRUE(EqualRect(&expected, &control->m_rcPos));
}

TEST_F(AxHostTest, WindowlessControlIsDrawnByTheHostAndFollowsItsSize) {
    CComObject<CDrawControl>* control;
    CComPtr<CDrawControl> hold = MakeControl(&control);
    Show(control->GetUnknown());

    EXPECT_TRUE(control->m_bWndLess);
    EXPECT_EQ(nullptr, ControlWindow(control->GetUnknown()));
    EXPECT_EQ(nullptr, GetWindow(Host(), GW_CHILD));

    CWindowPixels pixels(Host());
    // Guards the samples below: they sit at a quarter and three quarters of the width, well away
    // from the middle where the colours meet.
    ASSERT_GT(pixels.Width(), 8);
    int y = pixels.Height() / 2;
    EXPECT_EQ(kLeftColor, pixels.At(pixels.Width() / 4, y));
    EXPECT_EQ(kRightColor, pixels.At(pixels.Width() * 3 / 4, y));

    // Painting goes through IViewObject too, and a view change asks for it.
    int draws = control->m_draws;
    InvalidateRect(Host(), nullptr, TRUE);
    UpdateWindow(Host());
    EXPECT_LT(draws, control->m_draws);
    // Empties the update region first, so the update rectangle found afterwards can come only from
    // FireViewChange.
    ValidateRect(Host(), nullptr);
    EXPECT_EQ(S_OK, control->FireViewChange());
    RECT update;
    EXPECT_TRUE(GetUpdateRect(Host(), &update, FALSE));
    EXPECT_TRUE(EqualRect(&update, &control->m_rcPos));

    MoveWindow(Host(), 0, 0, 160, 60, TRUE);
    RECT expected = {0, 0, 160, 60};
    EXPECT_TRUE(EqualRect(&expected, &control->m_rcPos));
    // At a width of 160 the colours meet at column 80, so 70 and 90 lie on either side of it. The
    // sample at (159, 59) is the last pixel and shows that the drawing reaches the new edges.
    CWindowPixels resized(Host(), true);
    EXPECT_EQ(kLeftColor, resized.At(70, 30));
    EXPECT_EQ(kRightColor, resized.At(90, 30));
    EXPECT_EQ(kRightColor, resized.At(159, 59));
}

// Windowless only when the control allows it and the host does too; a
// windowed drawing control paints its own window through the same hook.
TEST_F(AxHostTest, WindowOnlySwitchAndHostPermissionDecideTheWindow) {
    struct Case {
        bool windowOnly;
        bool hostAllows;
        // The third value is the expected outcome: windowless needs windowOnly false and
        // hostAllows true. The second and third rows each break one of the two conditions.
        bool windowless;
    } cases[] = {{false, true, true}, {false, false, false}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window only " << c.windowOnly << ", host allows " << c.hostAllows);
        CHostDialog dialog;
        CComObject<CDrawControl>* control;
        CComPtr<CDrawControl> hold = MakeControl(&control);
        control->m_bWindowOnly = c.windowOnly;
        dialog.m_spControl = control->GetUnknown();
        // The permission has to be set before the control is attached, since the attachment
        // activates it. Capturing by reference works because Create calls the hook within this
        // loop pass.
        dialog.m_beforeAttach = [&](CAxWindow& host) {
            CComPtr<IAxWinAmbientDispatchEx> ambient;
            ASSERT_EQ(S_OK, host.QueryHost(&ambient));
            ambient->put_AllowWindowlessActivation(c.hostAllows ? VARIANT_TRUE : VARIANT_FALSE);
        };
        ASSERT_TRUE(dialog.Create(nullptr));
        ASSERT_EQ(S_OK, dialog.m_hrAttach);
        EXPECT_EQ(c.windowless, control->m_bWndLess);
        HWND window = ControlWindow(control->GetUnknown());
        EXPECT_EQ(c.windowless, window == nullptr);
        if (window) {
            CWindowPixels pixels(window);
            EXPECT_EQ(kLeftColor, pixels.At(2, 2));
            EXPECT_EQ(kRightColor, pixels.At(pixels.Width() - 2, 2));
        }
        dialog.DestroyWindow();
    }
}

// A right button release that nobody handles becomes WM_CONTEXTMENU, which
// the control's map sees at the release point, in screen coordinates.
TEST_F(AxHostTest, RightButtonReleaseReachesTheControlAsContextMenu) {
    for (bool windowless : {false, true}) {
        SCOPED_TRACE(windowless ? "windowless" : "windowed");
        CHostDialog dialog;
        CComObject<CEditControl>* edit = nullptr;
        CComObject<CDrawControl>* draw = nullptr;
        // This holds the reference that keeps the object behind edit or draw alive; the other raw
        // pointer stays null and is not touched.
        CComPtr<IUnknown> control;
        if (windowless) {
            EXPECT_EQ(S_OK, CComObject<CDrawControl>::CreateInstance(&draw));
            control = draw->GetUnknown();
        } else {
            EXPECT_EQ(S_OK, CComObject<CEditControl>::CreateInstance(&edit));
            control = edit->GetUnknown();
        }
        dialog.m_spControl = control;
        ASSERT_TRUE(dialog.Create(nullptr));
        ASSERT_EQ(S_OK, dialog.m_hrAttach);

        // The deepest window under the point gets the release, as the mouse would give it.
        POINT point = {12, 9};
        HWND target = dialog.m_host;
        // ChildWindowFromPointEx returns the window itself when no child lies at the point, which
        // ends the descent. The point is mapped at each step, because the posted message needs it
        // in the client coordinates of the window that finally gets it.
        while (HWND child = ChildWindowFromPointEx(target, point, CWP_SKIPINVISIBLE)) {
            if (child == target) break;
            MapWindowPoints(target, child, &point, 1);
            target = child;
        }
        EXPECT_EQ(windowless, target == dialog.m_host);
        PostMessageW(target, WM_RBUTTONUP, 0, MAKELPARAM(point.x, point.y));
        // A reference, not a copy: the lambda below must see the counter change while messages are
        // pumped. Only the chosen branch is evaluated, so the null pointer is not dereferenced.
        const int& menus = windowless ? draw->m_contextMenus : edit->m_contextMenus;
        EXPECT_TRUE(PumpUntil([&] { return menus == 1; }, 5000, dialog));
        POINT screen = {12, 9};
        ClientToScreen(dialog.m_host, &screen);
        POINT seen = windowless ? draw->m_contextMenuPoint : edit->m_contextMenuPoint;
        EXPECT_EQ(screen.x, seen.x);
        EXPECT_EQ(screen.y, seen.y);
        dialog.DestroyWindow();
    }
}

TEST_F(AxHostTest, AmbientFontGivenThroughSetAmbientDispatchIsTheFontTheControlReads) {
    CComObject<CDrawControl>* control;
    CComPtr<CDrawControl> hold = MakeControl(&control);
    Show(control->GetUnknown());
    CComPtr<IFont> none;
    // With neither a holder's font nor a window font there is no ambient font, and the call fails.
    EXPECT_TRUE(FAILED(control->GetAmbientFont(&none)));

    ASSERT_EQ(S_OK, m_ambient.MakeFont(L"Tahoma", 12, FW_BOLD, DEFAULT_CHARSET));
    m_ambient.back = RGB(1, 2, 3);

    CComPtr<IAxWinAmbientDispatchEx> hostAmbient;
    ASSERT_EQ(S_OK, m_dialog.m_spHost.QueryInterface(&hostAmbient));
    ASSERT_EQ(S_OK, hostAmbient->SetAmbientDispatch(&m_ambient));

    // The notification arrives before SetAmbientDispatch returns, so no pumping is needed. It
    // comes once, with DISPID_UNKNOWN, which tells a control that more than one ambient property
    // may have changed.
    EXPECT_EQ(1, control->m_ambientChanges);
    EXPECT_EQ(DISPID_UNKNOWN, control->m_lastAmbientChange);
    ASSERT_TRUE(control->m_spFont);
    EXPECT_TRUE(control->m_spFont.IsEqualObject(m_ambient.font));
    OLE_COLOR back = 0;
    EXPECT_EQ(S_OK, control->GetAmbientBackColor(back));
    EXPECT_EQ(RGB(1, 2, 3), back);
    BOOL userMode = FALSE;  // the host's own answer behind the holder's
    EXPECT_EQ(S_OK, control->GetAmbientUserMode(userMode));
    EXPECT_TRUE(userMode);

    // Taking the holder away is a change as well. The control asks again and finds no font, and
    // the back colour falls back to the host's default: an OLE_COLOR whose high bit marks the rest
    // as a system colour index.
    ASSERT_EQ(S_OK, hostAmbient->SetAmbientDispatch(nullptr));
    EXPECT_EQ(2, control->m_ambientChanges);
    EXPECT_FALSE(control->m_spFont);
    EXPECT_EQ(S_OK, control->GetAmbientBackColor(back));
    EXPECT_EQ(0x80000000u | COLOR_WINDOW, back);
}

TEST_F(AxHostTest, HostWindowFontIsTheAmbientFontWithoutAHolders) {
    CComObject<CDrawControl>* control;
    CComPtr<CDrawControl> hold = MakeControl(&control);
    Show(control->GetUnknown());

    LOGFONTW logFont = {};
    logFont.lfHeight = -16;
    lstrcpyW(logFont.lfFaceName, L"Tahoma");
    HFONT font = CreateFontIndirectW(&logFont);
    SendMessageW(Host(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    EXPECT_EQ(font, reinterpret_cast<HFONT>(SendMessageW(Host(), WM_GETFONT, 0, 0)));
    EXPECT_EQ(DISPID_AMBIENT_FONT, control->m_lastAmbientChange);
    ASSERT_TRUE(control->m_spFont);
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, control->m_spFont->get_Name(&name));
    EXPECT_STREQ(L"Tahoma", name);
    SysFreeString(name);
    HFONT handle = nullptr;
    EXPECT_EQ(S_OK, control->m_spFont->get_hFont(&handle));
    LOGFONTW made = {};
    GetObjectW(handle, sizeof(made), &made);
    // A font height may be negative for character height or positive for cell height, so the sign
    // is dropped before comparing.
    EXPECT_EQ(16, made.lfHeight < 0 ? -made.lfHeight : made.lfHeight);
    // WM_SETFONT does not hand over the font, so the test deletes it, after the control's font
    // object and the host window are gone. The handle from get_hFont belongs to the font object
    // and is not deleted here.
    control->m_spFont.Release();
    m_dialog.DestroyWindow();
    DeleteObject(font);
}

// The control clears DLGC_WANTALLKEYS for Tab, so the dialog moves the
// focus on; without that the multi-line edit keeps it.
TEST_F(AxHostTest, TabLeavesTheMultilineEditOnlyWhenTheControlLetsIt) {
    for (bool letTabOut : {true, false}) {
        SCOPED_TRACE(letTabOut ? "lets Tab out" : "keeps Tab");
        CHostDialog dialog;
        CComObject<CEditControl>* control;
        CComPtr<CEditControl> hold = MakeControl(&control);
        control->m_bLetTabOut = letTabOut;
        dialog.m_spControl = control->GetUnknown();
        ASSERT_TRUE(dialog.Create(nullptr));
        ASSERT_EQ(S_OK, dialog.m_hrAttach);
        HWND edit = control->m_wndChild;
        HWND focus = nullptr;
        ASSERT_TRUE(WithFocusKept(dialog, [&] {
            SetFocus(dialog.m_host);
            PumpPending(dialog);
            // The focus was set on the host, and it should have gone through the control to the
            // edit. If it is elsewhere the attempt counts as disturbed and is run again.
            if (GetFocus() != edit) return false;
            EXPECT_TRUE(control->m_bUIActive);
            // The keys are posted so that they pass through the message loop, where the dialog's
            // keyboard handling can see them.
            PostMessageW(edit, WM_KEYDOWN, VK_TAB, 0);
            PostMessageW(edit, WM_KEYUP, VK_TAB, 0);
            PumpPending(dialog);
            focus = GetFocus();
            return true;
        }));
        if (letTabOut) {
            EXPECT_NE(edit, focus);
            // The new focus window must be a direct child of the dialog other than the host, so
            // Tab moved to a neighbouring control and did not just leave the edit.
            EXPECT_EQ(dialog.m_hWnd, GetParent(focus));
            EXPECT_NE(dialog.m_host.m_hWnd, focus);
        } else {
            EXPECT_EQ(edit, focus);
        }
        dialog.DestroyWindow();
    }
}

// A click gives a windowless control the focus through its site; its keys
// then come to its map.
TEST_F(AxHostTest, WindowlessControlTakesFocusOnClickAndGetsKeys) {
    CComObject<CDrawControl>* control;
    CComPtr<CDrawControl> hold = MakeControl(&control);
    Show(control->GetUnknown());
    // The key goes in the same attempt as the click: another program's
    // window on the desktop can take the activation, and the focus, at
    // any moment of a parallel run.
    ASSERT_TRUE(WithFocusKept(m_dialog, [&] {
        // Each attempt starts with the focus on the button and the control deactivated; otherwise
        // m_bUIActive could still be true from an earlier attempt and the wait below would end
        // before the click was handled.
        SetFocus(m_dialog.GetDlgItem(IDOK));
        control->IOleInPlaceObject_UIDeactivate();
        PostMessageW(Host(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageW(Host(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        if (!PumpUntil([&] { return control->m_bUIActive; }, 5000, m_dialog) || GetFocus() != Host())
            return false;
        control->m_lastKey = 0;
        PostMessageW(Host(), WM_KEYDOWN, 'Q', 0);
        return PumpUntil([&] { return control->m_lastKey == 'Q'; }, 2000, m_dialog);
    }));

    // The control has no window to capture the mouse with, so the capture is taken by the host
    // window on its behalf.
    EXPECT_EQ(S_OK, control->SetControlCapture(TRUE));
    EXPECT_TRUE(control->HasControlCapture());
    EXPECT_EQ(Host(), GetCapture());
    EXPECT_EQ(S_OK, control->SetControlCapture(FALSE));
    EXPECT_FALSE(control->HasControlCapture());
}

TEST_F(AxHostTest, DestroyingTheDialogReleasesTheControl) {
    LONG locks = g_module.GetLockCount();
    for (bool windowless : {false, true}) {
        SCOPED_TRACE(windowless ? "windowless" : "windowed");
        {
            // No separate smart pointer holds the control here, unlike in the other tests, so it
            // can go as soon as the dialog object and the host let go of it. The inner block ends
            // the dialog object's life before the counts are compared.
            CHostDialog dialog;
            if (windowless) {
                CComObject<CDrawControl>* draw;
                ASSERT_EQ(S_OK, CComObject<CDrawControl>::CreateInstance(&draw));
                dialog.m_spControl = draw->GetUnknown();
            } else {
                CComObject<CEditControl>* edit;
                ASSERT_EQ(S_OK, CComObject<CEditControl>::CreateInstance(&edit));
                dialog.m_spControl = edit->GetUnknown();
            }
            ASSERT_TRUE(dialog.Create(nullptr));
            ASSERT_EQ(S_OK, dialog.m_hrAttach);
            EXPECT_EQ(1, CEditControl::s_live + CDrawControl::s_live);
            EXPECT_LT(locks, g_module.GetLockCount());
            dialog.DestroyWindow();
            // The dialog's own references go with the dialog object.
        }
        EXPECT_EQ(0, CEditControl::s_live + CDrawControl::s_live);
        EXPECT_EQ(locks, g_module.GetLockCount());
    }
}

// The dialog manager makes host windows of a template's "AtlAxWin71"
// controls: the dialog registers the class first.
TEST(AxWindowTest, TemplateHostWindowTakesAControl) {
    CTemplateDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    // Wraps the window that the template made; nothing is created here.
    CAxWindow host(dialog.GetDlgItem(IDC_AX_TEMPLATE_HOST));
    ASSERT_TRUE(host.m_hWnd);
    CComObject<CDrawControl>* control;
    CComPtr<CDrawControl> hold = MakeControl(&control);
    EXPECT_EQ(S_OK, host.AttachControl(control->GetUnknown(), nullptr));
    EXPECT_TRUE(control->m_bWndLess);
    RECT client = ClientRect(host);
    EXPECT_TRUE(EqualRect(&client, &control->m_rcPos));
    dialog.DestroyWindow();
    // The hold pointer keeps the control alive after its host window is gone, so its cleared
    // client site can still be read.
    EXPECT_FALSE(control->m_spClientSite);
}

// A host window whose text names a control makes it; one that names no
// class that can be made is not made at all, and leaves nothing behind.
TEST(AxWindowTest, HostWindowNamingAControlMakesIt) {
    // No dialog registers the window class in this test, so it is done here before the first host
    // window is created.
    ASSERT_TRUE(AtlAxWinInit());
    // {6C1D0E1A-2B7F-4C3E-9A51-0B8E4D6F7A40}
    const CLSID clsid = {0x6c1d0e1a, 0x2b7f, 0x4c3e, {0x9a, 0x51, 0x0b, 0x8e, 0x4d, 0x6f, 0x7a, 0x40}};
    CComObjectCached<CComClassFactory>* factory;
    ASSERT_EQ(S_OK, CComObjectCached<CComClassFactory>::CreateInstance(&factory));
    CComPtr<IUnknown> holdFactory(factory->GetUnknown());
    // Asking this factory for an object makes a CDrawControl. It is registered for this process
    // alone, under the class ID that the window text below spells out.
    factory->SetCreator(&CComCreator<CDrawControl>::CreateInstance);
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(clsid, holdFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));

    RECT rect = {0, 0, 50, 50};
    CAxWindow host;
    EXPECT_TRUE(host.Create(nullptr, rect, L"{6C1D0E1A-2B7F-4C3E-9A51-0B8E4D6F7A40}", WS_POPUP));
    CComPtr<IOleInPlaceObjectWindowless> control;
    EXPECT_EQ(S_OK, host.QueryControl(&control));
    EXPECT_EQ(1, CDrawControl::s_live);
    // This reference must go before the window is destroyed, or the control would outlive the host
    // and the count would stay at 1.
    control.Release();
    host.DestroyWindow();
    EXPECT_EQ(0, CDrawControl::s_live);
    CoRevokeClassObject(cookie);
}

TEST(AxWindowTest, HostWindowNamingAMissingControlFails) {
    ASSERT_TRUE(AtlAxWinInit());
    LONG locks = g_module.GetLockCount();
    RECT rect = {0, 0, 50, 50};
    CAxWindow host;
    // This class ID differs in its last byte from the one the test above registers, FF instead of
    // 40, and the next text is a name instead of an ID. Both creations must fail, and the lock
    // count must return to where it was.
    EXPECT_FALSE(host.Create(nullptr, rect, L"{6C1D0E1A-2B7F-4C3E-9A51-0B8E4D6F7AFF}", WS_POPUP));
    EXPECT_FALSE(host.Create(nullptr, rect, L"ClassLib.NoSuchControl", WS_POPUP));
    EXPECT_EQ(locks, g_module.GetLockCount());
}

TEST(AxWindowTest, AttachControlRefusesWhatItCannotHostAndReplacesTheOldControl) {
    ASSERT_TRUE(AtlAxWinInit());
    RECT rect = {0, 0, 100, 80};
    CAxWindow host;
    ASSERT_TRUE(host.Create(nullptr, rect, nullptr, WS_POPUP));
    // A window of another class, with no host object behind it.
    CWindow plain;
    ASSERT_TRUE(plain.Create(L"Static", nullptr, rect, nullptr, WS_POPUP));

    CComObject<CDrawControl>* first;
    CComPtr<CDrawControl> holdFirst = MakeControl(&first);
    // Starts as a value that is not null, so the check after the call proves that AttachControl
    // clears the output even when it refuses.
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(E_INVALIDARG, CAxWindow(plain).AttachControl(first->GetUnknown(), &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, host.AttachControl(nullptr, &out));
    CComObject<CNotAControl>* notControl;
    ASSERT_EQ(S_OK, CComObject<CNotAControl>::CreateInstance(&notControl));
    CComPtr<IUnknown> holdNot(notControl->GetUnknown());
    EXPECT_EQ(E_NOINTERFACE, host.AttachControl(holdNot, &out));
    CComPtr<IUnknown> none;
    // None of the refused calls may leave a control attached, so there is still nothing to query.
    EXPECT_EQ(E_FAIL, host.QueryControl(&none));

    EXPECT_EQ(S_OK, host.AttachControl(first->GetUnknown(), nullptr));
    EXPECT_TRUE(first->m_bInPlaceActive);
    CComObject<CDrawControl>* second;
    CComPtr<CDrawControl> holdSecond = MakeControl(&second);
    CComPtr<IUnknown> hostUnknown;
    // Attaching the second control must first deactivate the first and clear its client site.
    // holdFirst keeps the old control alive, so both can be checked afterwards.
    EXPECT_EQ(S_OK, host.AttachControl(second->GetUnknown(), &hostUnknown));
    EXPECT_FALSE(first->m_bInPlaceActive);
    EXPECT_FALSE(first->m_spClientSite);
    EXPECT_TRUE(second->m_bInPlaceActive);
    CComPtr<IUnknown> attached;
    EXPECT_EQ(S_OK, host.QueryControl(&attached));
    EXPECT_TRUE(attached.IsEqualObject(second->GetUnknown()));
    CComPtr<IUnknown> sameHost;
    EXPECT_EQ(S_OK, host.QueryHost(&sameHost));
    EXPECT_TRUE(sameHost.IsEqualObject(hostUnknown));

    host.DestroyWindow();
    plain.DestroyWindow();
    EXPECT_FALSE(second->m_bInPlaceActive);
    EXPECT_FALSE(second->m_spClientSite);
}

}  // namespace
