#include "classlib/containedwindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/windowimpl.h"

namespace {

constexpr UINT WM_TEST_CHILD = WM_USER + 5;

std::wstring TextOf(HWND hwnd) {
    WCHAR text[256] = {};
    GetWindowTextW(hwnd, text, 256);
    return text;
}

// A parent whose map 1 sees the edit child's messages before the edit does.
class CParent : public CWindowImpl<CParent, CWindow, CNullTraits> {
public:
    CParent() : m_edit(L"Edit", this, 1) {}

    BEGIN_MSG_MAP(CParent)
        MESSAGE_HANDLER(WM_SETTEXT, OnOwnSetText)
        MESSAGE_HANDLER(WM_TEST_CHILD, OnOwnTestMessage)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_CREATE, OnChildCreate)
        MESSAGE_HANDLER(WM_SETTEXT, OnChildSetText)
        MESSAGE_HANDLER(WM_CHAR, OnChildChar)
        MESSAGE_HANDLER(WM_GETDLGCODE, OnChildGetDlgCode)
        MESSAGE_HANDLER(WM_TEST_CHILD, OnChildTestMessage)
    ALT_MSG_MAP(2)
        MESSAGE_HANDLER(WM_TEST_CHILD, OnOtherMapTestMessage)
    END_MSG_MAP()

    LRESULT OnOwnSetText(UINT, WPARAM, LPARAM, BOOL& bHandled) {
        m_log.push_back(L"parent settext");
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnOwnTestMessage(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) { return 100; }
    LRESULT OnChildCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
        m_log.push_back(L"child create");
        bHandled = FALSE;
        return 0;
    }
    // Sees the text before the edit has taken it.
    LRESULT OnChildSetText(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
        m_log.push_back(L"child settext " + std::wstring(reinterpret_cast<LPCWSTR>(lParam)) + L" over " +
                        TextOf(m_edit));
        bHandled = FALSE;
        return 0;
    }
    // Swallows the letter x.
    LRESULT OnChildChar(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
        bHandled = wParam == L'x';
        return 0;
    }
    // The edit's own answer without DLGC_WANTALLKEYS.
    LRESULT OnChildGetDlgCode(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/) {
        return m_edit.DefWindowProc(uMsg, wParam, lParam) & ~DLGC_WANTALLKEYS;
    }
    LRESULT OnChildTestMessage(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) { return 1; }
    LRESULT OnOtherMapTestMessage(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) { return 2; }

    CContainedWindow m_edit;
    std::vector<std::wstring> m_log;
};

class CContainedWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_parent.Create(nullptr, nullptr, nullptr, WS_POPUP)); }
    void TearDown() override {
        if (m_parent.m_hWnd) m_parent.DestroyWindow();
    }
    HWND CreateChild(LPCWSTR text = L"") {
        RECT rect = {0, 0, 100, 20};
        return m_parent.m_edit.Create(m_parent, rect, text, WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN);
    }
    // An edit made without us, as a dialog would make its control.
    HWND CreatePlainEdit() {
        return CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_MULTILINE, 0, 0, 100, 20, m_parent, nullptr, nullptr,
                               nullptr);
    }

    CParent m_parent;
};

TEST_F(CContainedWindowTest, CreatedChildRoutesThroughTheAlternateMapFirst) {
    ASSERT_TRUE(CreateChild(L"start"));
    EXPECT_EQ(std::vector<std::wstring>{L"child create"}, m_parent.m_log);
    m_parent.m_log.clear();

    m_parent.m_edit.SetWindowText(L"next");
    EXPECT_EQ(std::vector<std::wstring>{L"child settext next over start"}, m_parent.m_log);
    EXPECT_EQ(L"next", TextOf(m_parent.m_edit));

    // The parent's own messages keep to map 0, the child's to map 1.
    EXPECT_EQ(100, m_parent.SendMessage(WM_TEST_CHILD));
    EXPECT_EQ(1, m_parent.m_edit.SendMessage(WM_TEST_CHILD));
}

TEST_F(CContainedWindowTest, HandledMessagesNeverReachTheChild) {
    ASSERT_TRUE(CreateChild());
    for (WCHAR c : std::wstring(L"axb")) m_parent.m_edit.SendMessage(WM_CHAR, c, 1);
    EXPECT_EQ(L"ab", TextOf(m_parent.m_edit));
}

TEST_F(CContainedWindowTest, HandlerRefinesTheChildsOwnAnswer) {
    ASSERT_TRUE(CreateChild());
    HWND plain = CreatePlainEdit();
    LRESULT own = SendMessageW(plain, WM_GETDLGCODE, 0, 0);
    ASSERT_TRUE(own & DLGC_WANTALLKEYS);
    EXPECT_EQ(own & ~DLGC_WANTALLKEYS, m_parent.m_edit.SendMessage(WM_GETDLGCODE));
}

TEST_F(CContainedWindowTest, SwitchingMapsChangesTheRoute) {
    ASSERT_TRUE(CreateChild());
    m_parent.m_edit.SwitchMessageMap(2);
    EXPECT_EQ(2, m_parent.m_edit.SendMessage(WM_TEST_CHILD));
}

TEST_F(CContainedWindowTest, SubclassedChildRoutesUntilUnsubclassed) {
    HWND plain = CreatePlainEdit();
    LONG_PTR ownProc = GetWindowLongPtrW(plain, GWLP_WNDPROC);
    ASSERT_TRUE(m_parent.m_edit.SubclassWindow(plain));
    EXPECT_FALSE(m_parent.m_edit.SubclassWindow(plain));
    EXPECT_EQ(1, SendMessageW(plain, WM_TEST_CHILD, 0, 0));
    SetWindowTextW(plain, L"typed");
    EXPECT_EQ(std::vector<std::wstring>{L"child settext typed over "}, m_parent.m_log);

    EXPECT_EQ(plain, m_parent.m_edit.UnsubclassWindow());
    EXPECT_EQ(ownProc, GetWindowLongPtrW(plain, GWLP_WNDPROC));
    EXPECT_EQ(nullptr, m_parent.m_edit.m_hWnd);
    EXPECT_EQ(0, SendMessageW(plain, WM_TEST_CHILD, 0, 0));
}

// Someone subclassing the child after us keeps a working chain.
LRESULT CALLBACK CountingProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto next = reinterpret_cast<WNDPROC>(GetPropW(hwnd, L"test.next"));
    if (uMsg == WM_TEST_CHILD) SetPropW(hwnd, L"test.seen", reinterpret_cast<HANDLE>(1));
    return CallWindowProcW(next, hwnd, uMsg, wParam, lParam);
}

TEST_F(CContainedWindowTest, UnsubclassingUnderAnotherSubclassKeepsTheChain) {
    HWND plain = CreatePlainEdit();
    ASSERT_TRUE(m_parent.m_edit.SubclassWindow(plain));
    SetPropW(plain, L"test.next",
             reinterpret_cast<HANDLE>(SetWindowLongPtrW(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc))));

    EXPECT_EQ(nullptr, m_parent.m_edit.UnsubclassWindow());
    EXPECT_EQ(plain, m_parent.m_edit.UnsubclassWindow(TRUE));
    // Our procedure stays in the chain but no longer reaches the map.
    EXPECT_EQ(0, SendMessageW(plain, WM_TEST_CHILD, 0, 0));
    EXPECT_TRUE(GetPropW(plain, L"test.seen"));
    SetWindowTextW(plain, L"still an edit");
    EXPECT_EQ(L"still an edit", TextOf(plain));
    EXPECT_TRUE(m_parent.m_log.empty());
    DestroyWindow(plain);
    RemovePropW(plain, L"test.next");
}

TEST_F(CContainedWindowTest, DestroyedChildLetsGo) {
    HWND child = CreateChild();
    ASSERT_TRUE(child);
    DestroyWindow(child);
    EXPECT_EQ(nullptr, m_parent.m_edit.m_hWnd);
    // The object can make a child again.
    EXPECT_TRUE(CreateChild());
}

TEST_F(CContainedWindowTest, ObjectDestroyedFirstGivesTheChildBack) {
    HWND plain = CreatePlainEdit();
    LONG_PTR ownProc = GetWindowLongPtrW(plain, GWLP_WNDPROC);
    {
        CContainedWindow contained(&m_parent, 1);
        ASSERT_TRUE(contained.SubclassWindow(plain));
    }
    EXPECT_EQ(ownProc, GetWindowLongPtrW(plain, GWLP_WNDPROC));
    EXPECT_EQ(0, SendMessageW(plain, WM_TEST_CHILD, 0, 0));
}

TEST(CContainedRichEdit, SuperclassesAClassOfAnotherModule) {
    ASSERT_TRUE(LoadLibraryW(L"riched20.dll"));
    CParent parent;
    ASSERT_TRUE(parent.Create(nullptr, nullptr, nullptr, WS_POPUP));
    CContainedWindow rich(L"RichEdit20W", &parent, 1);
    RECT rect = {0, 0, 100, 40};
    ASSERT_TRUE(rich.Create(parent, rect, L"rich", WS_CHILD | WS_VISIBLE | ES_MULTILINE));
    EXPECT_EQ(1, rich.SendMessage(WM_TEST_CHILD));
    EXPECT_EQ(L"rich", TextOf(rich));
    parent.DestroyWindow();
    EXPECT_EQ(nullptr, rich.m_hWnd);
}

TEST(CContainedWindowCreate, UnknownClassFails) {
    CParent parent;
    CContainedWindow child(L"NoSuchClassAnywhere", &parent, 1);
    ASSERT_TRUE(parent.Create(nullptr, nullptr, nullptr, WS_POPUP));
    EXPECT_EQ(nullptr, child.Create(parent));
    parent.DestroyWindow();
}

}  // namespace
