#include "classlib/axdialogimpl.h"
#include "classlib/dialogimpl.h"

#include <gtest/gtest.h>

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

TEST(CAxDialogImpl, DataThatCannotBeAppliedEndsTheDialogBeforeInitDialog) {
    for (int id : {IDD_TEST_BAD_DLGINIT, IDD_TEST_MISSING_CONTROL}) {
        SCOPED_TRACE(id);
        CAxTestDialog<IDD_TEST_BAD_DLGINIT> bad;
        CAxTestDialog<IDD_TEST_MISSING_CONTROL> missing;
        CDialogImplBase& dialog = id == IDD_TEST_BAD_DLGINIT ? static_cast<CDialogImplBase&>(bad) : missing;
        INT_PTR result = id == IDD_TEST_BAD_DLGINIT ? bad.DoModal() : missing.DoModal();
        EXPECT_EQ(-1, result);
        EXPECT_EQ(0, bad.m_initDialogs + missing.m_initDialogs);
        EXPECT_EQ(nullptr, dialog.m_hWnd);
    }
}

}  // namespace
