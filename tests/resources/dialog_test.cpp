// The Share Item dialog: its template read byte by byte, then the dialog
// the system builds from it.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/resources/resourcebytes.h"

namespace {

struct ControlTemplate {
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    DWORD id;
    std::wstring className, text;
    WORD extraBytes;
};

struct DialogTemplate {
    WORD version, signature;
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    std::wstring menu, className, caption;
    // Present only when the style asks for a font.
    WORD pointSize = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::wstring face;
    std::vector<ControlTemplate> controls;
};

// Reads a DLGTEMPLATEEX and its DLGITEMTEMPLATEEX entries, checking every
// read against the resource's size.
class DialogReader {
public:
    explicit DialogReader(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}

    // False when the template ends before all it declares has been read.
    bool Read(DialogTemplate& dialog) {
        dialog.version = Word();
        dialog.signature = Word();
        dialog.helpId = Dword();
        dialog.exStyle = Dword();
        dialog.style = Dword();
        WORD count = Word();
        dialog.x = Short(); dialog.y = Short(); dialog.cx = Short(); dialog.cy = Short();
        dialog.menu = NameOrOrdinal(false);
        dialog.className = NameOrOrdinal(false);
        dialog.caption = String();
        if (dialog.style & (DS_SETFONT | DS_SHELLFONT)) {
            dialog.pointSize = Word();
            dialog.weight = Word();
            dialog.italic = Byte();
            dialog.charset = Byte();
            dialog.face = String();
        }
        for (WORD i = 0; i < count && m_ok; ++i) {
            AlignToDword();
            ControlTemplate control;
            control.helpId = Dword();
            control.exStyle = Dword();
            control.style = Dword();
            control.x = Short(); control.y = Short(); control.cx = Short(); control.cy = Short();
            control.id = Dword();
            control.className = NameOrOrdinal(true);
            control.text = NameOrOrdinal(false);
            control.extraBytes = Word();
            m_pos += control.extraBytes;
            dialog.controls.push_back(control);
        }
        return m_ok && m_pos <= m_bytes.size();
    }

private:
    // Once a read would run past the end, every later read fails too.
    bool CanRead(size_t n) {
        if (m_pos + n > m_bytes.size()) m_ok = false;
        return m_ok;
    }
    BYTE Byte() { return CanRead(1) ? m_bytes[m_pos++] : 0; }
    WORD Word() {
        if (!CanRead(2)) return 0;
        WORD v = WORD(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    DWORD Dword() {
        DWORD low = Word();
        return low | (DWORD(Word()) << 16);
    }
    void AlignToDword() { m_pos = (m_pos + 3) & ~size_t(3); }
    std::wstring String() {
        std::wstring s;
        for (WORD c = Word(); m_ok && c != 0; c = Word()) s += wchar_t(c);
        return s;
    }
    // A string, or 0xFFFF and an ordinal. Ordinals come out as "#n", except
    // the predefined control classes, which come out by name.
    std::wstring NameOrOrdinal(bool isClass) {
        if (!CanRead(2)) return {};
        WORD first = WORD(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
        if (first != 0xFFFF) return String();
        m_pos += 2;
        WORD ordinal = Word();
        static const PCWSTR kClasses[] = {L"Button", L"Edit", L"Static", L"ListBox", L"ScrollBar", L"ComboBox"};
        if (isClass && ordinal >= 0x80 && ordinal <= 0x85) return kClasses[ordinal - 0x80];
        return L"#" + std::to_wstring(ordinal);
    }

    const std::vector<BYTE>& m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

struct ExpectedControl {
    DWORD id;
    PCWSTR className;
    PCWSTR text;
    short x, y, cx, cy;
    DWORD style, exStyle;
};

// In template order, which sets the tab order.
const ExpectedControl kShareItemControls[] = {
    {IDC_ITEM_LABEL, L"Static", L"Share the following &item:", 6, 6, 174, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS, 0},
    {IDC_PREVIEW, L"Static", L"", 6, 18, 180, 120, WS_CHILD | WS_GROUP, 0},
    {DWORD(IDC_STATIC), L"Static", L"&With your chat friend:", 192, 6, 94, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 0},
    {IDC_FRIEND_LIST, L"SysListView32", L"", 192, 18, 90, 120,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_SMALLICON | LVS_SINGLESEL | LVS_AUTOARRANGE | LVS_ALIGNLEFT,
     WS_EX_CLIENTEDGE},
    {IDOK, L"Button", L"&Share", 96, 144, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {IDCANCEL, L"Button", L"&Cancel", 156, 144, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0},
};

// Leaves every message to the dialog manager.
INT_PTR CALLBACK DefaultHandling(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

TEST(ShareItemDialog, TemplateHeader) {
    std::vector<BYTE> bytes = ResourceBytes(ThisProgram(), RT_DIALOG, IDD_SHARE_ITEM);
    ASSERT_FALSE(bytes.empty());
    DialogTemplate dialog;
    ASSERT_TRUE(DialogReader(bytes).Read(dialog)) << "the template is cut short";

    EXPECT_EQ(1, dialog.version);
    EXPECT_EQ(0xFFFF, dialog.signature) << "not an extended template";
    EXPECT_EQ(0u, dialog.helpId);
    // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_SETFONT
    EXPECT_EQ(0x90C80840u, dialog.style);
    EXPECT_EQ(DWORD(WS_EX_TOPMOST), dialog.exStyle);
    EXPECT_EQ(0, dialog.x);
    EXPECT_EQ(0, dialog.y);
    EXPECT_EQ(287, dialog.cx);
    EXPECT_EQ(162, dialog.cy);
    EXPECT_EQ(L"", dialog.menu);
    EXPECT_EQ(L"", dialog.className) << "the dialog uses the system dialog class";
    EXPECT_EQ(L"Share Item", dialog.caption);
    EXPECT_EQ(8, dialog.pointSize);
    EXPECT_EQ(L"MS Sans Serif", dialog.face);
    EXPECT_EQ(0, dialog.italic);
}

TEST(ShareItemDialog, ControlsInTabOrder) {
    std::vector<BYTE> bytes = ResourceBytes(ThisProgram(), RT_DIALOG, IDD_SHARE_ITEM);
    ASSERT_FALSE(bytes.empty());
    DialogTemplate dialog;
    ASSERT_TRUE(DialogReader(bytes).Read(dialog)) << "the template is cut short";
    ASSERT_EQ(std::size(kShareItemControls), dialog.controls.size());

    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        const ControlTemplate& control = dialog.controls[i];
        const ExpectedControl& e = kShareItemControls[i];
        SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(e.id));
        EXPECT_EQ(e.id, control.id);
        EXPECT_EQ(0, _wcsicmp(e.className, control.className.c_str()))
            << "class " << std::string(control.className.begin(), control.className.end());
        EXPECT_EQ(std::wstring(e.text), control.text);
        EXPECT_EQ(e.x, control.x);
        EXPECT_EQ(e.y, control.y);
        EXPECT_EQ(e.cx, control.cx);
        EXPECT_EQ(e.cy, control.cy);
        EXPECT_EQ(e.style, control.style) << std::hex << "expected 0x" << e.style << ", got 0x" << control.style;
        EXPECT_EQ(e.exStyle, control.exStyle);
        EXPECT_EQ(0u, control.helpId);
        EXPECT_EQ(0, control.extraBytes);
    }
}

TEST(ShareItemDialog, CreatesWithEveryControl) {
    INITCOMMONCONTROLSEX init = {sizeof(init), ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&init));
    HWND dialog = CreateDialogParamW(ThisProgram(), MAKEINTRESOURCEW(IDD_SHARE_ITEM), nullptr, DefaultHandling, 0);
    ASSERT_NE(nullptr, dialog) << "error " << GetLastError();

    WCHAR text[64] = {};
    GetWindowTextW(dialog, text, 64);
    EXPECT_STREQ(L"Share Item", text);
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(MAKELONG(IDOK, DC_HASDEFID), SendMessageW(dialog, DM_GETDEFID, 0, 0));

    // The children come in template order, and each answers to its id.
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const ExpectedControl& e : kShareItemControls) {
        int id = static_cast<int>(e.id);
        SCOPED_TRACE("id " + std::to_string(id));
        HWND control = GetDlgItem(dialog, id);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(control, child) << "out of order";
        WCHAR className[64] = {};
        GetClassNameW(control, className, 64);
        EXPECT_EQ(0, _wcsicmp(e.className, className));
        EXPECT_EQ((e.style & WS_VISIBLE) != 0, IsWindowVisible(control) != FALSE);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(nullptr, child) << "more children than the template names";

    // Tab goes round the list and the two buttons only.
    HWND list = GetDlgItem(dialog, IDC_FRIEND_LIST);
    HWND share = GetDlgItem(dialog, IDOK);
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    EXPECT_EQ(share, GetNextDlgTabItem(dialog, list, FALSE));
    EXPECT_EQ(cancel, GetNextDlgTabItem(dialog, share, FALSE));
    EXPECT_EQ(list, GetNextDlgTabItem(dialog, cancel, FALSE));

    DestroyWindow(dialog);
}
