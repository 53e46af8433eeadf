#include "classlib/axdialogimpl.h"
#include "classlib/dialogimpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/classlib/windowtests.h"

namespace {

constexpr UINT WM_TEST_STATE = WM_USER + 7;

// Posts a button press to a dialog from a thread timer once the dialog's
// modal loop runs, as a person pressing the button would.
class CPressLater {
public:
    CPressLater(const CWindow& dialog, int button) : m_dialog(dialog), m_button(button) {
        t_current = this;
        m_timer = SetTimer(nullptr, 0, 10, OnTimer);
    }
    ~CPressLater() {
        if (m_timer) KillTimer(nullptr, m_timer);
        t_current = nullptr;
    }
    int Presses() const { return m_presses; }

    // Runs inside the loop, just before the press.
    std::function<void()> m_beforePress;

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
        CPressLater* self = t_current;
        if (!self || !self->m_dialog.m_hWnd) return;
        KillTimer(nullptr, self->m_timer);
        self->m_timer = 0;
        if (self->m_beforePress) self->m_beforePress();
        ++self->m_presses;
        self->m_dialog.PostMessage(WM_COMMAND, MAKEWPARAM(self->m_button, BN_CLICKED), 0);
    }

    static inline thread_local CPressLater* t_current = nullptr;
    const CWindow& m_dialog;
    int m_button;
    int m_presses = 0;
    UINT_PTR m_timer = 0;
};

std::vector<std::wstring> Strings(HWND control, UINT countMessage, UINT textMessage) {
    std::vector<std::wstring> strings;
    LRESULT count = SendMessageW(control, countMessage, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        WCHAR text[64] = {};
        SendMessageW(control, textMessage, i, reinterpret_cast<LPARAM>(text));
        strings.push_back(text);
    }
    return strings;
}

// What every test dialog records and answers.
template <class T, class TDialogBase>
class CTestDialogT : public TDialogBase {
public:
    BEGIN_MSG_MAP(CTestDialogT)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColorDialog)
        MESSAGE_HANDLER(WM_TEST_STATE, OnTestState)
        COMMAND_HANDLER(IDOK, BN_CLICKED, OnCloseCmd)
        COMMAND_HANDLER(IDCANCEL, BN_CLICKED, OnCloseCmd)
        NOTIFY_ID_HANDLER(IDC_TEST_LIST, OnListNotify)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL& /*bHandled*/) {
        ++m_initDialogs;
        m_initParam = lParam;
        m_comboAtInit = Strings(this->GetDlgItem(IDC_TEST_COMBO), CB_GETCOUNT, CB_GETLBTEXT);
        m_listAtInit = Strings(this->GetDlgItem(IDC_TEST_LIST), LB_GETCOUNT, LB_GETTEXT);
        return TRUE;
    }
    LRESULT OnCtlColorDialog(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) {
        return reinterpret_cast<LRESULT>(GetStockObject(GRAY_BRUSH));
    }
    LRESULT OnTestState(UINT, WPARAM, LPARAM, BOOL& bHandled) {
        bHandled = m_handleState;
        return 77;
    }
    LRESULT OnCloseCmd(WORD, WORD id, HWND, BOOL& /*bHandled*/) {
        this->EndDialog(id);
        return 0;
    }
    LRESULT OnListNotify(int, LPNMHDR, BOOL& /*bHandled*/) { return 1234; }

    void OnFinalMessage(HWND) override { ++m_finals; }

    int m_initDialogs = 0;
    LPARAM m_initParam = 0;
    bool m_handleState = true;
    int m_finals = 0;
    std::vector<std::wstring> m_comboAtInit, m_listAtInit;
};

class CPlainDialog : public CTestDialogT<CPlainDialog, CDialogImpl<CPlainDialog>> {
public:
    enum { IDD = IDD_TEST_PLAIN };
};

template <int t_id>
class CAxTestDialog : public CTestDialogT<CAxTestDialog<t_id>, CAxDialogImpl<CAxTestDialog<t_id>>> {
public:
    enum { IDD = t_id };
};

// Takes the ActiveX entries, as the control host will.
class CHostingDialog : public CTestDialogT<CHostingDialog, CAxDialogImpl<CHostingDialog>> {
public:
    enum { IDD = IDD_TEST_HOSTED };

    HRESULT LoadHostedControl(HWND control, const CDialogInitEntry& entry) override {
        m_hostedControl = control;
        m_hostedMessage = entry.message;
        return m_hostedAnswer;
    }

    HWND m_hostedControl = nullptr;
    WORD m_hostedMessage = 0;
    HRESULT m_hostedAnswer = S_OK;
};

class CModalDialogTest : public ::testing::TestWithParam<int> {};

TEST_P(CModalDialogTest, DoModalAnswersTheButtonThatEndedIt) {
    CPlainDialog dialog;
    CPressLater press(dialog, GetParam());
    EXPECT_EQ(GetParam(), dialog.DoModal(nullptr, 0x5EED));
    EXPECT_EQ(1, press.Presses());
    EXPECT_EQ(1, dialog.m_initDialogs);
    EXPECT_EQ(0x5EED, dialog.m_initParam);
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_EQ(1, dialog.m_finals);
}

INSTANTIATE_TEST_SUITE_P(Buttons, CModalDialogTest, ::testing::Values(IDOK, IDCANCEL));

TEST(CDialogImpl, AnswersThroughTheResultSlotOrDirectly) {
    CPlainDialog dialog;
    CPressLater press(dialog, IDOK);
    LRESULT notifyAnswer = 0, colourAnswer = 0, passedAnswer = -1;
    press.m_beforePress = [&] {
        NMHDR header = {dialog.GetDlgItem(IDC_TEST_LIST), IDC_TEST_LIST, NM_CLICK};
        notifyAnswer = dialog.SendMessage(WM_NOTIFY, IDC_TEST_LIST, reinterpret_cast<LPARAM>(&header));
        colourAnswer = dialog.SendMessage(WM_CTLCOLORDLG, 0, reinterpret_cast<LPARAM>(dialog.m_hWnd));
        dialog.m_handleState = false;
        passedAnswer = dialog.SendMessage(WM_TEST_STATE);
    };
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(1234, notifyAnswer);
    EXPECT_EQ(reinterpret_cast<LRESULT>(GetStockObject(GRAY_BRUSH)), colourAnswer);
    // Unhandled: the dialog manager's default answer.
    EXPECT_EQ(0, passedAnswer);
}

TEST(CDialogImpl, ModelessDialogLivesUntilDestroyed) {
    CPlainDialog dialog;
    HWND hwnd = dialog.Create(nullptr, 9);
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(hwnd, dialog.m_hWnd);
    EXPECT_EQ(9, dialog.m_initParam);
    EXPECT_EQ(77, dialog.SendMessage(WM_TEST_STATE));
    // A second window for the same object is refused.
    EXPECT_EQ(nullptr, dialog.Create(nullptr));
    EXPECT_EQ(-1, dialog.DoModal());
    // A press ends a modeless dialog too.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_EQ(1, dialog.m_finals);
}

TEST(CDialogImpl, MissingTemplateAnswersMinusOne) {
    class CNoTemplate : public CDialogImpl<CNoTemplate> {
    public:
        enum { IDD = 3999 };
        DECLARE_EMPTY_MSG_MAP()
    } dialog;
    EXPECT_EQ(-1, dialog.DoModal());
    EXPECT_EQ(nullptr, dialog.Create(nullptr));
}

TEST(CAxDialogImpl, InitialisationDataFillsTheControlsBeforeInitDialog) {
    CAxTestDialog<IDD_TEST_DLGINIT> dialog;
    CPressLater press(dialog, IDOK);
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"Beta"}), dialog.m_comboAtInit);
    EXPECT_EQ(std::vector<std::wstring>{L"One"}, dialog.m_listAtInit);
}

TEST(CAxDialogImpl, TemplateWithoutInitialisationDataIsFine) {
    CAxTestDialog<IDD_TEST_PLAIN> dialog;
    CPressLater press(dialog, IDCANCEL);
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(1, dialog.m_initDialogs);
    EXPECT_TRUE(dialog.m_comboAtInit.empty());
}

TEST(CAxDialogImpl, ActiveXEntriesGoToTheControlHost) {
    CHostingDialog dialog;
    HWND edit = nullptr;
    CPressLater press(dialog, IDOK);
    press.m_beforePress = [&] { edit = dialog.GetDlgItem(IDC_TEST_EDIT); };
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(edit, dialog.m_hostedControl);
    EXPECT_EQ(0x0378, dialog.m_hostedMessage);
    EXPECT_EQ(std::vector<std::wstring>{L"Two"}, dialog.m_listAtInit);

    // A host that cannot load the control ends the dialog.
    CHostingDialog failing;
    failing.m_hostedAnswer = E_FAIL;
    EXPECT_EQ(-1, failing.DoModal());
    EXPECT_EQ(0, failing.m_initDialogs);
}

TEST(ApplyDialogInit, ActiveXEntriesWithoutAHostAreNotImplemented) {
    CPlainDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    EXPECT_EQ(E_NOTIMPL, ApplyDialogInit(dialog, GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TEST_HOSTED)));
    EXPECT_EQ(S_FALSE, ApplyDialogInit(dialog, GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TEST_PLAIN)));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
              ApplyDialogInit(dialog, GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TEST_BAD_DLGINIT)));
    EXPECT_EQ(S_OK, ApplyDialogInit(dialog, GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TEST_DLGINIT)));
    EXPECT_EQ(std::vector<std::wstring>{L"One"},
              Strings(dialog.GetDlgItem(IDC_TEST_LIST), LB_GETCOUNT, LB_GETTEXT));
    dialog.DestroyWindow();
}

// Malformed data, and data for a control the template does not have.
TEST(CAxDialogImpl, DataThatCannotBeAppliedEndsTheDialogBeforeInitDialog) {
    CAxTestDialog<IDD_TEST_BAD_DLGINIT> malformed;
    EXPECT_EQ(-1, malformed.DoModal());
    EXPECT_EQ(0, malformed.m_initDialogs);
    EXPECT_EQ(nullptr, malformed.m_hWnd);

    CAxTestDialog<IDD_TEST_MISSING_CONTROL> missingControl;
    EXPECT_EQ(-1, missingControl.DoModal());
    EXPECT_EQ(0, missingControl.m_initDialogs);
    EXPECT_EQ(nullptr, missingControl.Create(nullptr));
}

}  // namespace
