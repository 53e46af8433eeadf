// CShareDialog: the modal "Share Item" dialog (template IDD_SHARE_ITEM) that
// the share flow shows before anything is sent. On the left the item's own
// details view, made editable, lives in a control host window where the
// template's placeholder was, with the host site's ambient properties; on
// the right the friends whom the talk service marks as shareable, one row
// each in the order of its friend array, or the one row of IDS_NO_FRIENDS.
// "&Share" is enabled only while a friend's row is selected.
//
//   IUnknown* chosen = nullptr;   // the caller's; receives one reference
//   CShareDialog dialog(siteDispatch, item, &chosen, talkService);
//   if (dialog.DoModal() == IDOK) { ... share with chosen ... }
//
// On IDOK the chosen friend object (as the talk service's array holds it)
// is in *friendOut with one reference for the caller, and the item's
// UpdateFromView has taken back what was edited in the preview. Anything
// that fails while the dialog is set up ends it at once with IDCANCEL and
// without a message, so that nothing is shared.
//
// Lifetime: the object lives on the caller's stack around DoModal and holds
// one reference to the item, the talk service and the site's IDispatch
// until it is destroyed. Each friend row holds one reference to its friend
// object, released when the dialog window is destroyed; so is the friend
// image list, which the dialog takes back from the list control first so
// that it is destroyed exactly once.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "classlib/axdialogimpl.h"
#include "classlib/comptr.h"
#include "classlib/messagemap.h"
#include "items/shareditem.h"
#include "resources/resource.h"

class CShareDialog : public CAxDialogImpl<CShareDialog> {
public:
    enum { IDD = IDD_SHARE_ITEM };

    // The three interfaces may be NULL (the dialog then ends as cancelled
    // where it needs one); friendOut is the caller's, written only on IDOK.
    CShareDialog(IDispatch* siteDispatch, ISharedItem* item, IUnknown** friendOut, ITalkService* talkService);
    ~CShareDialog() override;
    CShareDialog(const CShareDialog&) = delete;
    CShareDialog& operator=(const CShareDialog&) = delete;

    BEGIN_MSG_MAP(CShareDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        COMMAND_HANDLER(IDOK, BN_CLICKED, OnCloseCmd)
        COMMAND_HANDLER(IDCANCEL, BN_CLICKED, OnCloseCmd)
        NOTIFY_ID_HANDLER(IDC_FRIEND_LIST, OnFriendListNotify)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnCloseCmd(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnFriendListNotify(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    // The set-up steps, in order. Each answers S_OK to go on, and a failure
    // (or S_FALSE for the item's own cancel) to end the dialog.
    HRESULT SetUp();
    HRESULT CreatePreview();
    HRESULT ListFriends();
    void AddFriendRow(int position, IUnknown* object);
    void SetFriendImages();
    void SetFontsAndIcons();

    // Enables "&Share" when the selected row carries a friend; answers
    // whether it did.
    bool UpdateShareButton();
    // The friend object of the selected row (not AddRef'ed), or NULL.
    IUnknown* SelectedFriend() const;
    HWND FriendList() const { return GetDlgItem(IDC_FRIEND_LIST); }

    static BOOL CALLBACK SetChildFont(HWND window, LPARAM font);

    // Declared in the order of release, last first.
    CComPtr<IDispatch> m_spSiteDispatch;
    CComPtr<ISharedItem> m_spItem;
    IUnknown** m_ppFriend;  // the caller's; written once, on IDOK
    CComPtr<ITalkService> m_spTalkService;
    HIMAGELIST m_hImageList = nullptr;  // owned once made
    CComPtr<IUnknown> m_spView;
    CComPtr<IUnknown> m_spPreviewContainer;
    bool m_bEnded = false;         // EndDialog ran: later commands change nothing
    bool m_bRowsReleased = false;  // the rows' friend references are gone
};
