#include "classlib/windowimpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT WM_TEST_PING = WM_USER + 1;
constexpr UINT WM_TEST_PASS = WM_USER + 2;
constexpr UINT WM_TEST_RANGE_FIRST = WM_USER + 10;
constexpr UINT WM_TEST_RANGE_LAST = WM_USER + 19;
constexpr UINT WM_TEST_DESTROY_INSIDE = WM_USER + 20;
constexpr int IDC_THING = 42;

std::wstring TextOf(HWND hwnd) {
    WCHAR text[256] = {};
    GetWindowTextW(hwnd, text, 256);
    return text;
}

// What a base window handles, for the chained map.
class CBaseHandlers {
public:
    BEGIN_MSG_MAP(CBaseHandlers)
        MESSAGE_HANDLER(WM_TEST_PASS, OnBasePass)
    END_MSG_MAP()

    LRESULT OnBasePass(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) {
        m_calls.push_back(L"base");
        return 30;
    }

    std::vector<std::wstring> m_calls;
};

class CTestWindow : public CWindowImpl<CTestWindow, CWindow, CNullTraits>, public CBaseHandlers {
public:
    DECLARE_WND_CLASS_EX(L"ClassLibTestWindow", CS_DBLCLKS, COLOR_BTNFACE)

    BEGIN_MSG_MAP(CTestWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_TEST_PING, OnPing)
        // Both entries see the message; the first passes it on.
        MESSAGE_HANDLER(WM_TEST_PASS, OnPassFirst)
        MESSAGE_HANDLER(WM_SETTEXT, OnSetText)
        MESSAGE_RANGE_HANDLER(WM_TEST_RANGE_FIRST, WM_TEST_RANGE_LAST, OnRange)
        MESSAGE_HANDLER(WM_TEST_DESTROY_INSIDE, OnDestroyInside)
        COMMAND_HANDLER(IDC_THING, BN_DOUBLECLICKED, OnThingDoubleClicked)
        COMMAND_ID_HANDLER(IDC_THING, OnThing)
        NOTIFY_HANDLER(IDC_THING, NM_DBLCLK, OnThingNotifyDoubleClick)
        NOTIFY_ID_HANDLER(IDC_THING, OnThingNotify)
        CHAIN_MSG_MAP(CBaseHandlers)
    END_MSG_MAP()

    LRESULT OnCreate(UINT, WPARAM, LPARAM lParam, BOOL& /*bHandled*/) {
        m_createParam = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
        return m_failCreate ? -1 : 0;
    }
    LRESULT OnPing(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) {
        m_pingedThrough = GetCurrentMessage() ? GetCurrentMessage()->hwnd : nullptr;
        return reinterpret_cast<LRESULT>(this);
    }
    LRESULT OnPassFirst(UINT, WPARAM, LPARAM, BOOL& bHandled) {
        m_calls.push_back(L"first");
        bHandled = FALSE;
        return 10;
    }
    LRESULT OnSetText(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
        m_calls.push_back(reinterpret_cast<LPCWSTR>(lParam));
        bHandled = FALSE;  // DefWindowProc stores the text
        return 0;
    }
    LRESULT OnRange(UINT uMsg, WPARAM, LPARAM, BOOL& /*bHandled*/) { return uMsg - WM_TEST_RANGE_FIRST; }
    LRESULT OnDestroyInside(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) {
        DestroyWindow();
        m_calls.push_back(L"handler ends");
        return 0;
    }
    LRESULT OnThingDoubleClicked(WORD, WORD, HWND, BOOL& /*bHandled*/) { return 2; }
    LRESULT OnThing(WORD notifyCode, WORD id, HWND control, BOOL& /*bHandled*/) {
        m_lastCommand = {notifyCode, id, control};
        return 1;
    }
    LRESULT OnThingNotifyDoubleClick(int, LPNMHDR, BOOL& /*bHandled*/) { return 4; }
    LRESULT OnThingNotify(int id, LPNMHDR header, BOOL& /*bHandled*/) { return id + static_cast<int>(header->code); }

    void OnFinalMessage(HWND hwnd) override {
        m_calls.push_back(L"final");
        m_finalHwnd = hwnd;
        m_handleAtFinal = m_hWnd;
        if (m_deleteAtFinal) delete this;
    }

    struct Command {
        WORD notifyCode;
        WORD id;
        HWND control;
    } m_lastCommand = {};
    LPVOID m_createParam = nullptr;
    HWND m_pingedThrough = nullptr;
    HWND m_finalHwnd = nullptr;
    HWND m_handleAtFinal = reinterpret_cast<HWND>(1);
    bool m_failCreate = false;
    bool m_deleteAtFinal = false;
};

// Counts its destructions, to see OnFinalMessage delete it.
class CSelfDeleting : public CWindowImpl<CSelfDeleting, CWindow, CNullTraits> {
public:
    explicit CSelfDeleting(int* deleted) : m_deleted(deleted) {}
    ~CSelfDeleting() override { ++*m_deleted; }

    BEGIN_MSG_MAP(CSelfDeleting)
    END_MSG_MAP()

    void OnFinalMessage(HWND) override { delete this; }

    int* m_deleted;
};

class CDefaultClassWindow : public CWindowImpl<CDefaultClassWindow, CWindow, CNullTraits> {
public:
    DECLARE_EMPTY_MSG_MAP()
};

class COtherDefaultClassWindow : public CWindowImpl<COtherDefaultClassWindow, CWindow, CNullTraits> {
public:
    DECLARE_EMPTY_MSG_MAP()
};

// An edit control of our own class: what the map leaves goes to the edit.
class CTestEdit : public CWindowImpl<CTestEdit, CWindow, CNullTraits> {
public:
    DECLARE_WND_SUPERCLASS(L"ClassLibTestEdit", L"EDIT")

    BEGIN_MSG_MAP(CTestEdit)
        MESSAGE_HANDLER(WM_CHAR, OnChar)
    END_MSG_MAP()

    // Digits only.
    LRESULT OnChar(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
        bHandled = wParam < L'0' || wParam > L'9';
        return 0;
    }

    void OnFinalMessage(HWND) override { ++m_finals; }

    int m_finals = 0;
};

class CWindowImplTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_window.m_hWnd) m_window.DestroyWindow();
    }
    HWND CreateTestWindow() { return m_window.Create(nullptr, nullptr, L"test", WS_OVERLAPPED); }

    CTestWindow m_window;
};

TEST_F(CWindowImplTest, RegistersItsClassOnceWithTheDeclaredLook) {
    ASSERT_TRUE(CreateTestWindow());
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"ClassLibTestWindow", &wc));
    EXPECT_EQ(static_cast<UINT>(CS_DBLCLKS), wc.style);
    EXPECT_EQ(reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), wc.hbrBackground);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), wc.hCursor);

    CTestWindow second;
    EXPECT_TRUE(second.Create(nullptr));
    second.DestroyWindow();
}

TEST_F(CWindowImplTest, PanelClassByDefaultWithGeneratedNames) {
    CDefaultClassWindow one;
    COtherDefaultClassWindow other;
    ASSERT_TRUE(one.Create(nullptr));
    ASSERT_TRUE(other.Create(nullptr));
    WCHAR oneName[64] = {}, otherName[64] = {};
    GetClassNameW(one, oneName, 64);
    GetClassNameW(other, otherName, 64);
    EXPECT_STRNE(oneName, otherName);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), oneName, &wc));
    EXPECT_EQ(static_cast<UINT>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS), wc.style);
    EXPECT_EQ(reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), wc.hbrBackground);
    // Style 0 and no parent: a hidden top-level window.
    EXPECT_FALSE(one.IsWindowVisible());
    EXPECT_EQ(nullptr, one.GetParent());
    one.DestroyWindow();
    other.DestroyWindow();
}

TEST_F(CWindowImplTest, TwoWindowsOfOneClassEachReachTheirOwnObject) {
    CTestWindow second;
    ASSERT_TRUE(CreateTestWindow());
    ASSERT_TRUE(second.Create(nullptr));
    EXPECT_EQ(reinterpret_cast<LRESULT>(&m_window), m_window.SendMessage(WM_TEST_PING));
    EXPECT_EQ(reinterpret_cast<LRESULT>(&second), second.SendMessage(WM_TEST_PING));
    EXPECT_EQ(m_window.m_hWnd, m_window.m_pingedThrough);
    EXPECT_EQ(second.m_hWnd, second.m_pingedThrough);
    second.DestroyWindow();
    EXPECT_EQ(reinterpret_cast<LRESULT>(&m_window), m_window.SendMessage(WM_TEST_PING));
}

TEST_F(CWindowImplTest, CreationParameterStaysTheCallers) {
    int param = 0;
    ASSERT_TRUE(m_window.Create(nullptr, nullptr, nullptr, 0, 0, 0U, &param));
    EXPECT_EQ(&param, m_window.m_createParam);
}

TEST_F(CWindowImplTest, HandlerPassingOnReachesLaterEntriesAndTheDefault) {
    ASSERT_TRUE(CreateTestWindow());
    EXPECT_EQ(30, m_window.SendMessage(WM_TEST_PASS));
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"base"}), m_window.m_calls);

    m_window.m_calls.clear();
    EXPECT_TRUE(m_window.SetWindowText(L"changed"));
    EXPECT_EQ(std::vector<std::wstring>{L"changed"}, m_window.m_calls);
    EXPECT_EQ(L"changed", TextOf(m_window));
}

TEST_F(CWindowImplTest, RangeCommandAndNotifyEntries) {
    ASSERT_TRUE(CreateTestWindow());
    EXPECT_EQ(0, m_window.SendMessage(WM_TEST_RANGE_FIRST));
    EXPECT_EQ(9, m_window.SendMessage(WM_TEST_RANGE_LAST));

    HWND control = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(1, m_window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_THING, BN_CLICKED), reinterpret_cast<LPARAM>(control)));
    EXPECT_EQ(BN_CLICKED, m_window.m_lastCommand.notifyCode);
    EXPECT_EQ(IDC_THING, m_window.m_lastCommand.id);
    EXPECT_EQ(control, m_window.m_lastCommand.control);
    EXPECT_EQ(2, m_window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_THING, BN_DOUBLECLICKED), 0));
    EXPECT_EQ(0, m_window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_THING + 1, BN_CLICKED), 0));

    NMHDR header = {nullptr, IDC_THING, NM_DBLCLK};
    EXPECT_EQ(4, m_window.SendMessage(WM_NOTIFY, IDC_THING, reinterpret_cast<LPARAM>(&header)));
    header.code = 7;
    EXPECT_EQ(IDC_THING + 7, m_window.SendMessage(WM_NOTIFY, IDC_THING, reinterpret_cast<LPARAM>(&header)));
    // A notification without its header matches nothing and reaches the default.
    EXPECT_EQ(0, m_window.SendMessage(WM_NOTIFY, IDC_THING, 0));
}

TEST_F(CWindowImplTest, FinalMessageComesAfterTheWindowIsGone) {
    ASSERT_TRUE(CreateTestWindow());
    HWND hwnd = m_window;
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(hwnd, m_window.m_finalHwnd);
    EXPECT_EQ(nullptr, m_window.m_handleAtFinal);
    EXPECT_EQ(nullptr, m_window.m_hWnd);
    // The object can make a new window afterwards.
    EXPECT_TRUE(CreateTestWindow());
}

TEST_F(CWindowImplTest, DestroyedInsideAHandlerFinalMessageWaitsForTheHandler) {
    ASSERT_TRUE(CreateTestWindow());
    m_window.SendMessage(WM_TEST_DESTROY_INSIDE);
    EXPECT_EQ((std::vector<std::wstring>{L"handler ends", L"final"}), m_window.m_calls);
    EXPECT_EQ(nullptr, m_window.m_hWnd);
}

TEST_F(CWindowImplTest, ObjectMayDeleteItselfInFinalMessage) {
    int deleted = 0;
    auto* window = new CSelfDeleting(&deleted);
    HWND hwnd = window->Create(nullptr);
    ASSERT_TRUE(hwnd);
    DestroyWindow(hwnd);
    EXPECT_EQ(1, deleted);
}

TEST_F(CWindowImplTest, FailedCreationAnswersNullAfterTheFinalMessage) {
    m_window.m_failCreate = true;
    EXPECT_EQ(nullptr, CreateTestWindow());
    EXPECT_EQ(nullptr, m_window.m_hWnd);
    EXPECT_EQ(std::vector<std::wstring>{L"final"}, m_window.m_calls);
}

TEST_F(CWindowImplTest, ObjectDestroyedFirstTakesItsWindowWithIt) {
    HWND hwnd;
    {
        CTestWindow shortLived;
        hwnd = shortLived.Create(nullptr);
        ASSERT_TRUE(hwnd);
    }
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(CWindowImplSuperclass, UnhandledMessagesReachTheOriginalClass) {
    CTestEdit edit;
    ASSERT_TRUE(edit.Create(nullptr, nullptr, L"12", WS_POPUP | ES_AUTOHSCROLL));
    edit.SendMessage(EM_SETSEL, 2, 2);
    for (WCHAR c : std::wstring(L"3x4")) edit.SendMessage(WM_CHAR, c, 1);
    EXPECT_EQ(L"1234", TextOf(edit));
    EXPECT_EQ(4, edit.SendMessage(WM_GETTEXTLENGTH));
    edit.DestroyWindow();
    EXPECT_EQ(1, edit.m_finals);
}

// What a module does as it unloads; the next window registers again.
TEST(CWndClassInfo, UnregisterAllLetsTheClassesGoUntilNextUse) {
    CTestWindow window;
    ASSERT_TRUE(window.Create(nullptr));
    window.DestroyWindow();
    CWndClassInfo::UnregisterAll();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"ClassLibTestWindow", &wc));
    EXPECT_TRUE(window.Create(nullptr));
    EXPECT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"ClassLibTestWindow", &wc));
    window.DestroyWindow();
}

}  // namespace
