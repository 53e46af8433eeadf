// The "Share Item" dialog under Wine, driven through window messages from
// its own modal loop: the friend rows, the "&Share" button following the
// selection, the ways to share and to cancel, set-up failures, the preview
// and the fonts, and the friend image list.
#include "panel/sharedialog.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "classlib/atlmodule.h"
#include "classlib/axwindow.h"
#include "classlib/comvariant.h"
#include "tests/common/fakeambient.h"
#include "tests/panel/dialogdriver.h"
#include "tests/panel/sharefakes.h"

namespace {

// The object table is empty because the tests construct the dialog and the fakes directly, not
// through class objects.
CAtlModule g_module(GUID_NULL, nullptr, 0);

// Prepares the thread once for all tests. The list view class must be registered before a dialog
// with such a control can be created. OleInitialize would return S_FALSE if COM were already set
// up on this thread, so the check for S_OK also shows that nothing did so earlier.
class CUiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(S_OK, OleInitialize(nullptr));
        INITCOMMONCONTROLSEX init = {sizeof(init), ICC_LISTVIEW_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&init));
    }
    void TearDown() override { OleUninitialize(); }
};
// Runs during static initialisation, so the environment is known before the tests start.
// GoogleTest owns the object and deletes it.
testing::Environment* const g_ui = testing::AddGlobalTestEnvironment(new CUiEnvironment);

const std::wstring kNoFriends = L"No friends are online and have the Sidebar";

HWND FriendList(HWND dialog) {
    return GetDlgItem(dialog, IDC_FRIEND_LIST);
}

bool ShareEnabled(HWND dialog) {
    return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
}

int SelectedRow(HWND dialog) {
    // Starting at -1 makes the search include row 0. The result is -1 if no row is selected.
    return static_cast<int>(SendMessageW(FriendList(dialog), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// A copy of one list row, which can be checked after the dialog is gone. The object pointer is the
// row's lParam taken without a reference, so it serves for comparing addresses.
struct CRow {
    std::wstring text;
    int image;
    IUnknown* object;
};

std::vector<CRow> Rows(HWND dialog) {
    HWND list = FriendList(dialog);
    std::vector<CRow> rows;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[512] = {};
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = i;
        item.pszText = text;
        // Room for the longest name in the pool, 200 characters, so a shortened text in a row
        // comes from the dialog and not from this buffer.
        item.cchTextMax = 512;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        rows.push_back({text, item.iImage, reinterpret_cast<IUnknown*>(item.lParam)});
    }
    return rows;
}

POINT RowPoint(HWND dialog, int row) {
    RECT rect = {};
    // LVM_GETITEMRECT reads from left which part of the row is wanted, then overwrites the whole
    // rectangle. A label from 20 to 120 across and 0 to 16 down gives the point (70, 8).
    rect.left = LVIR_LABEL;
    SendMessageW(FriendList(dialog), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A point of the list that no row covers.
POINT EmptyPoint(HWND dialog) {
    HWND list = FriendList(dialog);
    RECT client;
    GetClientRect(list, &client);
    LVHITTESTINFO hit = {};
    // Just above the lower edge, where a short list has no rows. The hit test returns -1 for a
    // point on no row, so a list that grows too long is reported here and not as a puzzling
    // selection later.
    hit.pt = {client.right / 2, client.bottom - 4};
    EXPECT_EQ(-1, SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))) << "a row covers the point";
    return hit.pt;
}

HWND PreviewHost(HWND dialog) {
    return FindWindowExW(dialog, nullptr, L"AtlAxWin71", nullptr);
}

// The preview view's edit: the host's child's child.
HWND PreviewEdit(HWND dialog) {
    // If there is no host or no view the result is null, which callers check before they use the
    // edit.
    HWND view = GetWindow(PreviewHost(dialog), GW_CHILD);
    return view ? GetWindow(view, GW_CHILD) : nullptr;
}

// Puts the caret behind the existing text first, so the characters are appended: "Hello" and "
// world" become "Hello world". A failed ASSERT leaves this helper only; the step that called it
// goes on.
void TypeIntoPreview(HWND dialog, const wchar_t* text) {
    HWND edit = PreviewEdit(dialog);
    ASSERT_NE(nullptr, edit);
    const int end = GetWindowTextLengthW(edit);
    SendMessageW(edit, EM_SETSEL, end, end);
    PostChars(edit, text);
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM windows) {
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

// Posted, not sent, so the step returns to the modal loop before the click is handled and possibly
// ends the dialog.
void ClickButton(HWND dialog, int id) {
    PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// The key goes to the list, a control of the dialog, and the dialog manager turns Escape there
// into an IDCANCEL command.
void PressEscape(HWND dialog) {
    PostKey(FriendList(dialog), VK_ESCAPE);
}

// Runs the real dialog over fakes that count their references. A test fills the fakes, passes its
// steps to Run and then checks what is left. DoModal does not return until the dialog has ended,
// so whatever has to be seen or done while it is open belongs in a step, which stores its findings
// in locals or in the vectors below.
class ShareDialogTest : public testing::Test {
protected:
    using Step = CDialogDriver::Step;

    void TearDown() override {
        // The dialog hands the chosen friend out with a reference, which the test has to give
        // back. After a cancelled dialog the pointer is null.
        if (m_chosen) m_chosen->Release();
    }

    // Shows the dialog until the steps end it; afterwards every reference
    // the dialog took is back, except the chosen friend's.
    INT_PTR Run(std::vector<Step> steps, IDispatch* site = nullptr) {
        // Made before the dialog so that the steps are ready when the modal loop starts. It is
        // kept after the run because some tests still ask it how many steps ran.
        m_driver = std::make_unique<CDialogDriver>(std::move(steps));
        INT_PTR result;
        {
            // The inner scope destroys the dialog object before the counts are read, so references
            // that its members hold until then are not taken for leaks.
            CShareDialog dialog(site, &m_item, &m_chosen, &m_talk);
            result = dialog.DoModal();
        }
        EXPECT_FALSE(m_driver->TimedOut()) << "the dialog did not end by itself";
        EXPECT_EQ(1u, m_item.refs);
        EXPECT_EQ(1u, m_talk.refs);
        EXPECT_EQ(0, LiveFakeViews());
        // Each fake starts with the fixture's own reference. The chosen friend has one more, the
        // one handed out through m_chosen, so 2 is right for it and 1 for the others.
        for (CFakeFriend* f : m_pool) EXPECT_EQ(f == m_chosen ? 2u : 1u, f->refs) << "friend " << Narrow(f->name);
        return result;
    }

    void OfferFriends(std::vector<CFakeFriend*> friends) {
        m_talk.friends.assign(friends.begin(), friends.end());
    }

    // Cuts each character to one byte, which is enough for the ASCII names and class names in
    // failure messages.
    static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

    // What "&Share" and the selection are at this step.
    void NoteSelection(HWND dialog) {
        // Both vectors grow together, so entry n of each describes the same moment.
        m_shareEnabled.push_back(ShareEnabled(dialog));
        m_selected.push_back(SelectedRow(dialog));
    }

    // Holds for a cancelled dialog: no friend was handed out, and the item was not told to take
    // the edited text.
    void ExpectNothingShared() {
        EXPECT_EQ(nullptr, m_chosen);
        EXPECT_EQ(0, m_item.updates);
    }

    CFakeItem m_item;
    CFakeTalkService m_talk;
    // The values are the name, whether the friend can be shared with, the image index and, where
    // given, whether the object answers IFriend.
    CFakeFriend m_ann{L"Ann", true, 0};
    CFakeFriend m_bob{L"Bob", false, 2};
    CFakeFriend m_cid{L"Cid", true, 1};
    CFakeFriend m_plain{L"Not a friend", true, 0, false};
    CFakeFriend m_long{std::wstring(200, L'x'), true, -1};  // GetImageIndex fails
    // The cases refer to friends by position, so the order here must match the enum of kAnn to
    // kLong below.
    std::vector<CFakeFriend*> m_pool = {&m_ann, &m_bob, &m_cid, &m_plain, &m_long};
    IUnknown* m_chosen = nullptr;
    std::unique_ptr<CDialogDriver> m_driver;
    std::vector<bool> m_shareEnabled;
    std::vector<int> m_selected;
};

// ---------------------------------------------------------------------------
// Friend rows

struct CRowsCase {
    const char* name;
    bool giveArray;
    std::vector<int> friends;  // indices into the pool; -1: an element holding a number
    struct Expected {
        int friendIndex;  // -1: the row of no friends
        int image;
    };
    std::vector<Expected> rows;
};

class FriendRowsTest : public ShareDialogTest, public testing::WithParamInterface<CRowsCase> {};

// The step copies rows, reference counts and button state while the dialog is open, and the checks
// follow after it has closed. Run blocks until then, so the lambda may capture locals by
// reference.
TEST_P(FriendRowsTest, ListsShareableFriendsInArrayOrder) {
    const CRowsCase& c = GetParam();
    m_talk.giveArray = c.giveArray;
    for (int i : c.friends) m_talk.friends.push_back(i < 0 ? nullptr : static_cast<IFriend*>(m_pool[i]));

    std::vector<CRow> seen;
    std::vector<ULONG> refsWhileOpen;
    // Starts as true, so the check below fails if the step did not run.
    bool shareEnabled = true;
    INT_PTR result = Run({[&](HWND dialog) {
        seen = Rows(dialog);
        for (CFakeFriend* f : m_pool) refsWhileOpen.push_back(f->refs);
        shareEnabled = ShareEnabled(dialog);
        PressEscape(dialog);
    }});

    EXPECT_EQ(IDCANCEL, result);
    EXPECT_FALSE(shareEnabled) << "no row is selected at first";
    // A fatal check, because the loop indexes both vectors with the same i.
    ASSERT_EQ(c.rows.size(), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const int f = c.rows[i].friendIndex;
        EXPECT_EQ(f < 0 ? kNoFriends : m_pool[f]->name, seen[i].text);
        EXPECT_EQ(c.rows[i].image, seen[i].image);
        EXPECT_EQ(f < 0 ? nullptr : static_cast<IUnknown*>(m_pool[f]), seen[i].object);
    }
    // Each row holds one reference of its own; nothing else is kept.
    for (size_t p = 0; p < m_pool.size(); ++p) {
        // The friend index -1 matches no pool position, so with the row of no friends every pool
        // member must be at 1. In the last case only kLong is listed: position 4 must have 2
        // references and kPlain at position 3 just 1.
        bool listed = false;
        for (const auto& row : c.rows) listed = listed || row.friendIndex == static_cast<int>(p);
        EXPECT_EQ(listed ? 2u : 1u, refsWhileOpen[p]) << "friend " << Narrow(m_pool[p]->name);
    }
    ExpectNothingShared();
}

enum { kAnn, kBob, kCid, kPlain, kLong };

// Bob is left out, so in the first case Ann and Cid take rows 0 and 1 with their own images 0 and
// 1. With nobody to list, a single row with image 2 appears. The index of -1 for the long name has
// to show as image 0.
INSTANTIATE_TEST_SUITE_P(
    ShareDialog, FriendRowsTest,
    testing::Values(
        CRowsCase{"ThreeFriendsTheSecondNotShareable", true, {kAnn, kBob, kCid}, {{kAnn, 0}, {kCid, 1}}},
        CRowsCase{"NoShareableFriend", true, {kBob}, {{-1, 2}}},
        CRowsCase{"EmptyArray", true, {}, {{-1, 2}}},
        CRowsCase{"NoArray", false, {}, {{-1, 2}}},
        // A number and an object without IFriend are passed over; a long
        // name is shown whole; a failing image index shows the available one.
        CRowsCase{"OnlyFriendObjectsCount", true, {-1, kPlain, kLong}, {{kLong, 0}}}),
    [](const testing::TestParamInfo<CRowsCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// "&Share" follows the selection

TEST_F(ShareDialogTest, SelectingAFriendEnablesShareAndTheEmptyAreaDisablesIt) {
    OfferFriends({&m_ann, &m_cid});
    // A step posts its input last, and the next step notes the effect. The click on row 1 is thus
    // seen as enabled with selection 1, and the click on the empty area as disabled with -1. The
    // double click must leave that unchanged and the dialog open.
    INT_PTR result = Run({
        [&](HWND dialog) { PostClick(FriendList(dialog), RowPoint(dialog, 1)); },
        [&](HWND dialog) {
            NoteSelection(dialog);
            PostClick(FriendList(dialog), EmptyPoint(dialog));
        },
        [&](HWND dialog) {
            NoteSelection(dialog);
            PostDoubleClick(FriendList(dialog), EmptyPoint(dialog));  // does nothing
        },
        [&](HWND dialog) {
            NoteSelection(dialog);
            ClickButton(dialog, IDCANCEL);
        },
    });

    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ((std::vector<bool>{true, false, false}), m_shareEnabled);
    EXPECT_EQ((std::vector<int>{1, -1, -1}), m_selected);
    ExpectNothingShared();
}

TEST_F(ShareDialogTest, TheRowOfNoFriendsNeverShares) {
    // Bob cannot be shared with, so the list has only the row of no friends, at index 0.
    OfferFriends({&m_bob});
    INT_PTR result = Run({
        [&](HWND dialog) { PostClick(FriendList(dialog), RowPoint(dialog, 0)); },
        [&](HWND dialog) {
            NoteSelection(dialog);
            PostDoubleClick(FriendList(dialog), RowPoint(dialog, 0));
        },
        [&](HWND dialog) {
            NoteSelection(dialog);
            // "&Share" itself, as an accelerator or another program could send it.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // Enter is a further way to press the default button. The next step runs only if the
            // dialog has survived both this and the command above.
            PostKey(FriendList(dialog), VK_RETURN);
        },
        [&](HWND dialog) {
            NoteSelection(dialog);
            ClickButton(dialog, IDCANCEL);
        },
    });

    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ((std::vector<bool>{false, false, false}), m_shareEnabled);
    // Selection 0 together with a disabled button shows that the button depends on a friend behind
    // the row, not on the selection alone.
    EXPECT_EQ((std::vector<int>{0, 0, 0}), m_selected) << "the row itself can be selected";
    ExpectNothingShared();
}

// ---------------------------------------------------------------------------
// Ending the dialog

struct CEndCase {
    const char* name;
    // A plain function pointer, so the lambdas in the cases cannot capture anything.
    void (*act)(HWND dialog);  // posted once Cid's row is selected and the preview edited
};

class CancelTest : public ShareDialogTest, public testing::WithParamInterface<CEndCase> {};

// Edits the text and selects a friend first, so that there is something to hand out. Cancelling
// must then leave the item without an update and m_chosen null.
TEST_P(CancelTest, HandsOutNothing) {
    OfferFriends({&m_ann, &m_cid});
    INT_PTR result = Run({
        [&](HWND dialog) {
            TypeIntoPreview(dialog, L" world");
            PostClick(FriendList(dialog), RowPoint(dialog, 1));
        },
        [&](HWND dialog) {
            // Shows that sharing was possible at this point, so the empty result comes from the
            // cancelling.
            EXPECT_TRUE(ShareEnabled(dialog));
            GetParam().act(dialog);
        },
    });

    EXPECT_EQ(IDCANCEL, result);
    ExpectNothingShared();
}

// SC_CLOSE is the system command that a click on the close box produces; the default handling
// turns it into WM_CLOSE.
INSTANTIATE_TEST_SUITE_P(
    ShareDialog, CancelTest,
    testing::Values(CEndCase{"Escape", PressEscape},
                    CEndCase{"CancelButton", [](HWND dialog) { ClickButton(dialog, IDCANCEL); }},
                    CEndCase{"CloseBox", [](HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }}),
    [](const testing::TestParamInfo<CEndCase>& info) { return std::string(info.param.name); });

class ShareTest : public ShareDialogTest, public testing::WithParamInterface<CEndCase> {};

// With Bob in the array but not in the list, row 1 is Cid. A dialog that used the row number as an
// array index would hand out Bob.
TEST_P(ShareTest, HandsOutTheFriendAfterTheItemTookTheEditedText) {
    OfferFriends({&m_ann, &m_bob, &m_cid});
    INT_PTR result = Run({
        [&](HWND dialog) {
            TypeIntoPreview(dialog, L" world");
            PostClick(FriendList(dialog), RowPoint(dialog, 1));
        },
        [&](HWND dialog) { GetParam().act(dialog); },
    });

    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(static_cast<IUnknown*>(&m_cid), m_chosen);  // one reference, checked by Run
    // Exactly one update, also when the share command arrives twice.
    EXPECT_EQ(1, m_item.updates);
    EXPECT_EQ(L"Hello world", m_item.updatedText);
}

INSTANTIATE_TEST_SUITE_P(
    ShareDialog, ShareTest,
    testing::Values(CEndCase{"ShareButton", [](HWND dialog) { ClickButton(dialog, IDOK); }},
                    CEndCase{"Enter", [](HWND dialog) { PostKey(FriendList(dialog), VK_RETURN); }},
                    CEndCase{"DoubleClick",
                             [](HWND dialog) { PostDoubleClick(FriendList(dialog), RowPoint(dialog, 1)); }},
                    // A second press before the dialog is gone hands out nothing more.
                    CEndCase{"ShareTwice",
                             [](HWND dialog) {
                                 // Sent, not posted, so both commands are handled inside this
                                 // step, before the modal loop can take the dialog down. A second
                                 // hand-out would raise the updates to 2 or leave Cid with 3
                                 // references, which Run reports.
                                 SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                                 SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                             }}),
    [](const testing::TestParamInfo<CEndCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Set-up failures end the dialog before it is shown

struct CFailureCase {
    // One set-up of the fakes in which a single part fails.
    const char* name;
    bool answerCallbacks;
    CFakeViewBehaviour view;
    HRESULT friendsResult;
};

class SetUpFailureTest : public ShareDialogTest, public testing::WithParamInterface<CFailureCase> {};

TEST_P(SetUpFailureTest, EndsAsCancelled) {
    const CFailureCase& c = GetParam();
    m_item.answerCallbacks = c.answerCallbacks;
    m_item.behaviour = c.view;
    m_talk.friendsResult = c.friendsResult;
    OfferFriends({&m_ann, &m_cid});

    // The step is here to be counted: StepsRun must still be 0, since the dialog has to end before
    // a step can run.
    INT_PTR result = Run({[](HWND dialog) { ClickButton(dialog, IDOK); }});

    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(0u, m_driver->StepsRun()) << "the dialog was shown";
    ExpectNothingShared();
}

// The four values for the view are the result of creating it, whether the item cancels, whether a
// view is given, and the result of setting its flags. Empty braces leave the fake's defaults. A
// failing GetFriends ends the dialog, whereas a call that succeeds without an array shows the row
// of no friends.
INSTANTIATE_TEST_SUITE_P(
    ShareDialog, SetUpFailureTest,
    testing::Values(CFailureCase{"NoCallbacks", false, {}, S_OK},
                    CFailureCase{"CreateDetailsViewFails", true, {E_OUTOFMEMORY, false, true, S_OK}, S_OK},
                    CFailureCase{"ItemCancels", true, {S_OK, true, true, S_OK}, S_OK},
                    CFailureCase{"NoView", true, {S_OK, false, false, S_OK}, S_OK},
                    CFailureCase{"SetFlagsFails", true, {S_OK, false, true, E_INVALIDARG}, S_OK},
                    CFailureCase{"GetFriendsFails", true, {}, E_FAIL}),
    [](const testing::TestParamInfo<CFailureCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The preview, fonts and icons

class PreviewTest : public ShareDialogTest, public testing::WithParamInterface<bool> {};

// Runs once with a site that offers a font and once with no site. A failed ASSERT in the lambda
// returns from the step before PressEscape, so the step then does not close the dialog.
TEST_P(PreviewTest, HostsTheEditableViewInThePlaceholdersPlace) {
    const bool withSite = GetParam();
    CFakeAmbient site;
    ASSERT_EQ(S_OK, site.MakeFont(L"Tahoma", 11, FW_BOLD));
    ASSERT_TRUE(site.font);
    // In WM_SETFONT a handle of 0 stands for the system font, which is expected when no site
    // supplies one.
    const WPARAM expectedFont = withSite ? reinterpret_cast<WPARAM>(site.FontHandle()) : 0;
    OfferFriends({&m_ann});

    INT_PTR result = Run(
        {[&](HWND dialog) {
            HWND host = PreviewHost(dialog);
            ASSERT_NE(nullptr, host);
            EXPECT_EQ(nullptr, GetDlgItem(dialog, IDC_PREVIEW)) << "the placeholder is gone";
            EXPECT_EQ(0x52010000u, static_cast<DWORD>(GetWindowLongW(host, GWL_STYLE)));
            EXPECT_EQ(0, GetDlgCtrlID(host));
            // In dialog units: left 6, top 18, width 180 and height 120, so right is 186 and
            // bottom 138. MapDialogRect converts them with the dialog's own font, so the check
            // does not depend on fixed pixel sizes.
            RECT expected = {6, 18, 6 + 180, 18 + 120};
            MapDialogRect(dialog, &expected);
            RECT actual;
            GetWindowRect(host, &actual);
            // GetWindowRect gives screen coordinates, while the expected rectangle is relative to
            // the dialog. The rectangle is mapped as two points.
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
            EXPECT_TRUE(EqualRect(&expected, &actual));
            // The order of sibling windows is also the tab order, so the host must come directly
            // after the label.
            EXPECT_EQ(host, GetWindow(GetDlgItem(dialog, IDC_ITEM_LABEL), GW_HWNDNEXT)) << "the placeholder's place";

            // Editable, flags set before the view had a window.
            EXPECT_EQ(0x300D, m_item.flagsGiven);
            EXPECT_EQ(0x300D, m_item.flagsSet);
            EXPECT_FALSE(m_item.windowAtSetFlags);
            HWND edit = PreviewEdit(dialog);
            ASSERT_NE(nullptr, edit);
            EXPECT_EQ(0, GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);

            // The host answers the site's ambient font, or none.
            CComPtr<IDispatch> spAmbient;
            ASSERT_EQ(S_OK, CAxWindow(host).QueryHost(&spAmbient));
            DISPPARAMS none = {};
            CComVariant font;
            HRESULT hr = spAmbient->Invoke(DISPID_AMBIENT_FONT, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                           &none, &font, nullptr, nullptr);
            // Both a failed call and a success without an object count as no font.
            const bool hasFont = SUCCEEDED(hr) && V_VT(&font) == VT_DISPATCH && V_DISPATCH(&font);
            EXPECT_EQ(withSite, hasFont);
            if (withSite && hasFont) {
                // Compares object identity, so a copy of the font with equal properties would not
                // pass.
                EXPECT_TRUE(site.font.IsEqualObject(V_DISPATCH(&font)));
            }

            // Every window in the dialog got the site's font, or 0.
            std::vector<HWND> windows;
            // The enumeration also descends into children of children, which brings in the view
            // and its edit.
            EnumChildWindows(dialog, CollectWindow, reinterpret_cast<LPARAM>(&windows));
            // Keeps the loop below from passing because it found too few windows.
            EXPECT_GE(windows.size(), 7u) << "labels, list, buttons, host, view and edit";
            for (HWND window : windows) {
                wchar_t className[64] = {};
                GetClassNameW(window, className, 64);
                // Starts at a value other than 0, so a window whose font was not recorded cannot
                // pass for one that got 0.
                WPARAM got = 1;
                EXPECT_TRUE(m_driver->LastFont(window, &got)) << Narrow(className);
                EXPECT_EQ(expectedFont, got) << Narrow(className);
            }

            EXPECT_NE(0, SendMessageW(dialog, WM_GETICON, ICON_BIG, 0));
            EXPECT_NE(0, SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0));
            PressEscape(dialog);
        }},
        withSite ? static_cast<IDispatch*>(&site) : nullptr);

    EXPECT_EQ(IDCANCEL, result);
    // The dialog and the preview host have both given back what they took from the site.
    EXPECT_EQ(1u, site.refs);
}

INSTANTIATE_TEST_SUITE_P(ShareDialog, PreviewTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SiteFont" : "NoSiteDispatch");
                         });

// ---------------------------------------------------------------------------
// The friend image list

TEST_F(ShareDialogTest, FriendImagesAreDestroyedExactlyOnce) {
    OfferFriends({&m_ann});
    using QueryImageList = HRESULT(WINAPI*)(HIMAGELIST, REFIID, void**);
    // Looked up at run time in the comctl32 module that is already loaded. The step through void*
    // avoids a direct cast between unrelated function pointer types.
    auto query = reinterpret_cast<QueryImageList>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "HIMAGELIST_QueryInterface")));
    ASSERT_NE(nullptr, query);

    // Stays null if the step does not get as far as the query, and the fatal check after the run
    // then stops the test.
    IUnknown* images = nullptr;  // two references of the test's own
    INT_PTR result = Run({[&](HWND dialog) {
        auto list = reinterpret_cast<HIMAGELIST>(SendMessageW(FriendList(dialog), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
        ASSERT_NE(nullptr, list);
        // The images 0 to 2 are the ones that the friend rows refer to.
        EXPECT_EQ(3, ImageList_GetImageCount(list));
        int cx = 0, cy = 0;
        ImageList_GetIconSize(list, &cx, &cy);
        EXPECT_EQ(14, cx);
        EXPECT_EQ(14, cy);
        // The query adds one reference and the AddRef a second. With two, the object outlives even
        // a double destruction, so its count can still be read afterwards.
        ASSERT_EQ(S_OK, query(list, IID_IUnknown, reinterpret_cast<void**>(&images)));
        images->AddRef();
        PressEscape(dialog);
    }});

    EXPECT_EQ(IDCANCEL, result);
    ASSERT_NE(nullptr, images);
    // Destroyed once, only the test's two references are left (three: never
    // destroyed; one: destroyed twice).
    images->AddRef();
    // An AddRef followed by a Release reads the count without changing it: with 2 left it goes to
    // 3 and back to 2.
    const ULONG left = images->Release();
    EXPECT_EQ(2u, left);
    // Gives back at most the test's own two, and fewer if fewer are left, so a wrong count does
    // not lead to a call on a freed object.
    for (ULONG i = 0; i < std::min<ULONG>(left, 2); ++i) images->Release();
}

}  // namespace
