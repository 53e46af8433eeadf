#include "tests/items/viewhosttest.h"


#include "classlib/axhostwindow.h"
#include "module/hostinterfaces.h"

void ViewHostTest::SetUp() {
    HostTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ASSERT_TRUE(AtlAxWinInit());
    m_parent = CreateWindowExW(0, L"STATIC", L"holder", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_TRUE(m_parent);
    m_host.Create(m_parent, RECT{10, 10, 250, 130}, nullptr, 0x52010000);
    ASSERT_TRUE(m_host.m_hWnd);

    m_ambient.back = kAmbientBack;
    ASSERT_EQ(S_OK, m_ambient.MakeFont(L"Tahoma", 12, FW_BOLD));
    CComPtr<IAxWinAmbientDispatchEx> holder;
    ASSERT_EQ(S_OK, m_host.QueryHost(&holder));
    ASSERT_EQ(S_OK, holder->SetAmbientDispatch(&m_ambient));
}

void ViewHostTest::TearDown() {
    if (m_parent) DestroyWindow(m_parent);
    m_ambient.font.Release();  // before OLE goes
    OleUninitialize();
    HostTest::TearDown();
}

bool ViewHostTest::Show(IUnknown* view, int flags) {
    CComPtr<IDetailsViewFlags> viewFlags;
    EXPECT_EQ(S_OK, view->QueryInterface(IID_IDetailsViewFlags, reinterpret_cast<void**>(&viewFlags)));
    if (!viewFlags) return false;
    EXPECT_EQ(S_OK, viewFlags->SetFlags(&flags));
    CComPtr<IUnknown> site;
    EXPECT_EQ(S_OK, m_host.AttachControl(view, &site));
    return site != nullptr;
}

HWND ViewHostTest::WindowOf(IUnknown* view) {
    CComPtr<IOleWindow> window;
    HWND hwnd = nullptr;
    if (SUCCEEDED(view->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)))) window->GetWindow(&hwnd);
    return hwnd;
}

HWND ViewHostTest::ChildOf(IUnknown* view) { return GetWindow(WindowOf(view), GW_CHILD); }
