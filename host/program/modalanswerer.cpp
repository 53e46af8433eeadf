#include "host/program/modalanswerer.h"

#include <commctrl.h>

#include <vector>

namespace {

constexpr int kFileNameCombo = 0x47C;  // cmb13
constexpr int kFileNameEdit = 0x480;   // edt1
constexpr int kMessageText = 0xFFFF;

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], length + 1)));
    return text;
}

std::wstring RowText(HWND list, int row) {
    wchar_t text[512] = {};
    LVITEMW item = {};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = ARRAYSIZE(text);
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

// A dialog that shows a box of its own (the save dialog asking whether to
// replace a file) is disabled until the box goes: it is not answered then,
// as a person could not, and its buttons are not pressed into the box's loop.
BOOL CALLBACK CollectDialog(HWND window, LPARAM param) {
    wchar_t name[16] = {};
    if (IsWindowVisible(window) && IsWindowEnabled(window) && GetClassNameW(window, name, ARRAYSIZE(name)) &&
        wcscmp(name, L"#32770") == 0)
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

void PressButton(HWND dialog, int id) {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

}  // namespace

CModalAnswerer::~CModalAnswerer() {
    if (m_hWnd) DestroyWindow();
}

HRESULT CModalAnswerer::Create() {
    if (!CWindowImpl::Create(HWND_MESSAGE)) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

int CModalAnswerer::ButtonFromName(const std::wstring& name) {
    static const struct {
        const wchar_t* name;
        int id;
    } buttons[] = {{L"ok", IDOK},         {L"cancel", IDCANCEL}, {L"abort", IDABORT}, {L"retry", IDRETRY},
                   {L"ignore", IDIGNORE}, {L"yes", IDYES},       {L"no", IDNO}};
    for (const auto& b : buttons)
        if (_wcsicmp(name.c_str(), b.name) == 0) return b.id;
    return 0;
}

void CModalAnswerer::Arm(const Answer& answer) {
    m_answers.push_back(answer);
    SetTimer(kTimer, 30);
    Scan();
}

LRESULT CModalAnswerer::OnTimer(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    Scan();
    return 0;
}

void CModalAnswerer::Scan() {
    for (auto it = m_answered.begin(); it != m_answered.end();) it = ::IsWindow(*it) ? std::next(it) : m_answered.erase(it);
    std::vector<HWND> dialogs;
    EnumThreadWindows(GetCurrentThreadId(), CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
    for (HWND dialog : dialogs) {
        if (m_answers.empty()) break;
        if (m_answered.count(dialog)) continue;
        if (AnswerWindow(dialog)) m_answered.insert(dialog);
    }
    if (m_answers.empty()) KillTimer(kTimer);
}

bool CModalAnswerer::AnswerWindow(HWND dialog) {
    Kind kind;
    if (WindowText(dialog) == L"Share Item")
        kind = kShare;
    else if (::GetDlgItem(dialog, kFileNameCombo) || ::GetDlgItem(dialog, kFileNameEdit))
        kind = kSave;
    else if (::GetDlgItem(dialog, kMessageText))
        kind = kMessageBox;
    else
        return false;
    for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
        if (it->kind != kind) continue;
        const Answer answer = *it;
        m_answers.erase(it);
        switch (kind) {
        case kShare: AnswerShare(dialog, answer); break;
        case kMessageBox: AnswerMessageBox(dialog, answer); break;
        case kSave: AnswerSave(dialog, answer); break;
        }
        return true;
    }
    return false;
}

void CModalAnswerer::AnswerShare(HWND dialog, const Answer& answer) {
    HWND list = FindWindowExW(dialog, nullptr, WC_LISTVIEWW, nullptr);
    const int rows = list ? static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    std::wstring seen;
    int found = -1;
    for (int row = 0; row < rows; ++row) {
        const std::wstring text = RowText(list, row);
        seen += (row ? L", " : L"") + text;
        if (found < 0 && !answer.text.empty() && text == answer.text) found = row;
    }
    m_last = L"Share Item: [" + seen + L"] ";
    if (found < 0) {
        m_last += answer.text.empty() ? L"cancelled" : L"no friend \"" + answer.text + L"\", cancelled";
        PressButton(dialog, IDCANCEL);
        return;
    }
    LVITEMW state = {};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(found), reinterpret_cast<LPARAM>(&state));
    m_last += L"shared with " + answer.text;
    PressButton(dialog, IDOK);
}

void CModalAnswerer::AnswerMessageBox(HWND dialog, const Answer& answer) {
    m_last = L"message: " + WindowText(dialog) + L" | " + WindowText(::GetDlgItem(dialog, kMessageText));
    PressButton(dialog, answer.button);
}

void CModalAnswerer::AnswerSave(HWND dialog, const Answer& answer) {
    const int box = ::GetDlgItem(dialog, kFileNameCombo) ? kFileNameCombo : kFileNameEdit;
    ::SetDlgItemTextW(dialog, box, answer.text.c_str());
    m_last = L"save: " + WindowText(dialog) + L" | " + answer.text;
    PressButton(dialog, IDOK);
}
