// The test plug-in's "Share Item" dialog: the shareable friends of the talk
// service in a list view; "&Share" hands out the selected one.
#pragma once

#include <windows.h>

#include "classlib/comptr.h"
#include "classlib/comvariant.h"
#include "classlib/dialogimpl.h"
#include "tests/host/program/testplugin/testpluginids.h"

class CTestShareDialog : public CDialogImpl<CTestShareDialog> {
public:
    enum { IDD = IDD_TEST_SHARE };

    BEGIN_MSG_MAP(CTestShareDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOk)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

    explicit CTestShareDialog(ITalkService* talk) : m_spTalk(talk) {}

    CComPtr<IFriend> m_spChosen;

private:
    LRESULT OnInitDialog(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    LRESULT OnOk(WORD /*code*/, WORD /*id*/, HWND /*control*/, BOOL& /*bHandled*/);
    LRESULT OnCancel(WORD /*code*/, WORD /*id*/, HWND /*control*/, BOOL& /*bHandled*/);

    CComPtr<ITalkService> m_spTalk;
    CComVariant m_friends;
};
