#include "tests/host/program/testplugin/testsharedialog.h"

#include <commctrl.h>

#include "classlib/combstr.h"

LRESULT CTestShareDialog::OnInitDialog(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    HWND list = GetDlgItem(IDC_TEST_FRIENDS);
    LVCOLUMNW column = {};
    column.mask = LVCF_WIDTH;
    column.cx = 250;
    ::SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    if (FAILED(m_spTalk->GetFriends(&m_friends)) || m_friends.vt != (VT_ARRAY | VT_VARIANT)) return TRUE;
    VARIANT* elements = nullptr;
    if (FAILED(SafeArrayAccessData(m_friends.parray, reinterpret_cast<void**>(&elements)))) return TRUE;
    const LONG count = static_cast<LONG>(m_friends.parray->rgsabound[0].cElements);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IFriend> spFriend;
        if (elements[i].vt != VT_UNKNOWN && elements[i].vt != VT_DISPATCH) continue;
        if (!elements[i].punkVal ||
            FAILED(elements[i].punkVal->QueryInterface(IID_IFriend, reinterpret_cast<void**>(&spFriend))))
            continue;
        VARIANT_BOOL shareable = VARIANT_FALSE;
        CComBSTR name;
        if (FAILED(spFriend->IsShareable(&shareable)) || shareable != VARIANT_TRUE) continue;
        if (FAILED(spFriend->GetDisplayName(&name))) continue;
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = name;
        item.lParam = i;
        ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    SafeArrayUnaccessData(m_friends.parray);
    return TRUE;
}

LRESULT CTestShareDialog::OnOk(WORD /*code*/, WORD /*id*/, HWND /*control*/, BOOL& /*bHandled*/) {
    HWND list = GetDlgItem(IDC_TEST_FRIENDS);
    const int row = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row < 0) return 0;  // nobody chosen: the dialog stays
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
    VARIANT* elements = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(m_friends.parray, reinterpret_cast<void**>(&elements)))) {
        elements[item.lParam].punkVal->QueryInterface(IID_IFriend, reinterpret_cast<void**>(&m_spChosen));
        SafeArrayUnaccessData(m_friends.parray);
    }
    EndDialog(IDOK);
    return 0;
}

LRESULT CTestShareDialog::OnCancel(WORD /*code*/, WORD /*id*/, HWND /*control*/, BOOL& /*bHandled*/) {
    EndDialog(IDCANCEL);
    return 0;
}
