#include "panel/sharedialog.h"

#include <utility>

#include "classlib/atlexception.h"
#include "classlib/axwindow.h"
#include "classlib/axwinambientdispatch.h"
#include "classlib/basemodule.h"
#include "classlib/combstr.h"
#include "classlib/comvariant.h"
#include "items/detailsview.h"
#include "panel/objectarray.h"
#include "support/ambientfont.h"
#include "support/resourcestring.h"

namespace {

// The preview is editable with a sunken edge; the low bits 0x000D are the
// host's own view bits, passed as they stand.
constexpr int kPreviewFlags = DVF_EDITABLE | DVF_CLIENTEDGE | 0x000D;
// WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP
constexpr DWORD kPreviewStyle = 0x52010000;

constexpr int kFriendImageSide = 14;
// A shareable friend is online with the sidebar: the "available" image
// stands in when the host cannot say.
constexpr int kDefaultFriendImage = 0;
constexpr int kNoFriendImage = 2;

// Every element of the array, whatever its dimensions, in storage order.
ULONG ElementCount(const SAFEARRAY* array) {
    if (!array || array->cDims == 0) return 0;
    ULONG count = 1;
    for (USHORT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
    return count;
}

// Inserts a row whose item data is `object` with one reference of the
// row's own (NULL: no object).
void InsertRow(HWND list, int position, PCWSTR text, int image, IUnknown* object) {
    LVITEMW row = {};
    row.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    row.iItem = position;
    row.pszText = const_cast<PWSTR>(text ? text : L"");
    row.iImage = image;
    row.lParam = reinterpret_cast<LPARAM>(object);
    if (object) object->AddRef();
    // A row that was not made holds nothing.
    if (::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)) < 0 && object) object->Release();
}

}  // namespace

CShareDialog::CShareDialog(IDispatch* siteDispatch, ISharedItem* item, IUnknown** friendOut,
                           ITalkService* talkService)
    : m_spSiteDispatch(siteDispatch), m_spItem(item), m_ppFriend(friendOut), m_spTalkService(talkService) {}

// The members go in reverse order: the preview's container, the view, the
// talk service, the item and the site's IDispatch.
CShareDialog::~CShareDialog() = default;

LRESULT CShareDialog::OnInitDialog(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    HRESULT hr;
    try {
        hr = SetUp();
    } catch (const CAtlException& e) {
        // Never unwind through the dialog manager.
        hr = e.m_hr;
    }
    if (hr != S_OK) {
        m_bEnded = true;
        EndDialog(IDCANCEL);
    }
    return TRUE;
}

HRESULT CShareDialog::SetUp() {
    HRESULT hr = CreatePreview();
    if (hr != S_OK) return hr;
    hr = ListFriends();
    if (FAILED(hr)) return hr;
    SetFriendImages();
    SetFontsAndIcons();
    UpdateShareButton();
    return S_OK;
}

HRESULT CShareDialog::CreatePreview() {
    if (!m_spItem) return E_POINTER;
    CComPtr<IContentItemCallbacks> spCallbacks;
    HRESULT hr = m_spItem.QueryInterface(&spCallbacks);
    if (FAILED(hr)) return hr;
    // The title is asked for but not shown.
    CComBSTR title(L"");
    int flags = kPreviewFlags;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    hr = spCallbacks->CreateDetailsView(&title.m_str, &flags, &m_spView, &cancel);
    if (FAILED(hr)) return hr;
    if (cancel != VARIANT_FALSE) return S_FALSE;
    if (!m_spView) return E_POINTER;

    // The edit-based views read their flags when their window is made, so
    // the flags come before the attach.
    CComPtr<IDetailsViewFlags> spFlags;
    hr = m_spView.QueryInterface(&spFlags);
    if (FAILED(hr)) return hr;
    hr = spFlags->SetFlags(&flags);
    if (FAILED(hr)) return hr;

    // The preview takes the placeholder's rectangle and its place in the
    // tab order.
    HWND placeholder = GetDlgItem(IDC_PREVIEW);
    if (!placeholder) return HRESULT_FROM_WIN32(ERROR_CONTROL_ID_NOT_FOUND);
    RECT rect;
    ::GetWindowRect(placeholder, &rect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    HWND before = ::GetWindow(placeholder, GW_HWNDPREV);
    ::DestroyWindow(placeholder);

    if (!AtlAxWinInit()) return HRESULT_FROM_WIN32(::GetLastError());
    CAxWindow host;
    if (!host.Create(m_hWnd, rect, nullptr, kPreviewStyle, 0, 0)) return HRESULT_FROM_WIN32(::GetLastError());
    host.SetWindowPos(before ? before : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    hr = host.AttachControl(m_spView, &m_spPreviewContainer);
    if (FAILED(hr)) return hr;

    // The view reads the host site's ambient properties, as in the host's
    // own details pane.
    CComPtr<IAxWinAmbientDispatchEx> spAmbient;
    if (m_spSiteDispatch && SUCCEEDED(m_spPreviewContainer.QueryInterface(&spAmbient)))
        spAmbient->SetAmbientDispatch(m_spSiteDispatch);
    return S_OK;
}

HRESULT CShareDialog::ListFriends() {
    if (!m_spTalkService) return E_POINTER;
    CComVariant friends;
    HRESULT hr = m_spTalkService->GetFriends(&friends);
    if (FAILED(hr)) return hr;

    // Anything but an array of VARIANTs is an empty list. Not ForEachObject:
    // the dialog lists an array of any dimensions, and one it cannot read
    // fails the dialog instead of showing no friends.
    if (V_VT(&friends) == (VT_ARRAY | VT_VARIANT) && V_ARRAY(&friends)) {
        SAFEARRAY* array = V_ARRAY(&friends);
        VARIANT* elements = nullptr;
        hr = ::SafeArrayAccessData(array, reinterpret_cast<void**>(&elements));
        if (FAILED(hr)) return hr;
        // The array index is the row's position, so rows keep the array's
        // order (a position past the end appends).
        const ULONG count = ElementCount(array);
        for (ULONG i = 0; i < count; ++i) AddFriendRow(static_cast<int>(i), ObjectOf(elements[i]));
        ::SafeArrayUnaccessData(array);
    }

    HWND list = FriendList();
    if (::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 0)
        InsertRow(list, 0, LoadResourceString(IDS_NO_FRIENDS).GetString(), kNoFriendImage, nullptr);
    return S_OK;
}

void CShareDialog::AddFriendRow(int position, IUnknown* object) {
    if (!object) return;
    CComPtr<IFriend> spFriend;
    if (FAILED(object->QueryInterface(IID_IFriend, reinterpret_cast<void**>(&spFriend)))) return;
    VARIANT_BOOL shareable = VARIANT_FALSE;
    spFriend->IsShareable(&shareable);
    if (shareable != VARIANT_TRUE) return;
    CComBSTR name;
    spFriend->GetDisplayName(&name);
    int image = kDefaultFriendImage;
    if (FAILED(spFriend->GetImageIndex(&image))) image = kDefaultFriendImage;
    InsertRow(FriendList(), position, name, image, object);
}

void CShareDialog::SetFriendImages() {
    m_hImageList = ::ImageList_LoadImageW(AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDB_FRIENDS),
                                          kFriendImageSide, 0, CLR_NONE, IMAGE_BITMAP, LR_CREATEDIBSECTION);
    ::SendMessageW(FriendList(), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_hImageList));
}

void CShareDialog::SetFontsAndIcons() {
    // Every descendant, the preview's windows included; 0 leaves each with
    // the system font.
    HFONT font = GetAmbientFontHandle(m_spSiteDispatch);
    ::EnumChildWindows(m_hWnd, SetChildFont, reinterpret_cast<LPARAM>(font));

    HINSTANCE module = AtlBaseModule.GetResourceInstance();
    HANDLE big = ::LoadImageW(module, MAKEINTRESOURCEW(IDI_PLUGIN), IMAGE_ICON, 32, 32, LR_SHARED);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    HANDLE small = ::LoadImageW(module, MAKEINTRESOURCEW(IDI_PLUGIN), IMAGE_ICON, 16, 16, LR_SHARED);
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

BOOL CALLBACK CShareDialog::SetChildFont(HWND window, LPARAM font) {
    ::SendMessageW(window, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    return TRUE;
}

IUnknown* CShareDialog::SelectedFriend() const {
    HWND list = FriendList();
    if (!list || m_bRowsReleased) return nullptr;
    LVITEMW row = {};
    row.mask = LVIF_PARAM;
    row.iItem = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row.iItem < 0) return nullptr;
    if (!::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&row))) return nullptr;
    return reinterpret_cast<IUnknown*>(row.lParam);
}

bool CShareDialog::UpdateShareButton() {
    const bool enable = SelectedFriend() != nullptr;
    ::EnableWindow(GetDlgItem(IDOK), enable);
    return enable;
}

LRESULT CShareDialog::OnFriendListNotify(int /*idCtrl*/, LPNMHDR pnmh, BOOL& bHandled) {
    switch (pnmh->code) {
    case LVN_ITEMCHANGED:
        UpdateShareButton();
        break;
    case NM_DBLCLK: {
        UpdateShareButton();
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(pnmh);
        if (activate->iItem != -1 && ::IsWindowEnabled(GetDlgItem(IDOK)))
            OnCloseCmd(BN_CLICKED, IDOK, nullptr, bHandled);
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT CShareDialog::OnCloseCmd(WORD /*wNotifyCode*/, WORD wID, HWND /*hWndCtl*/, BOOL& /*bHandled*/) {
    // A second press before the dialog is gone must not hand out another
    // reference.
    if (m_bEnded) return 0;
    if (wID == IDOK) {
        IUnknown* chosen = SelectedFriend();
        if (!chosen) return 0;  // no friend: the dialog stays open
        if (m_ppFriend) {
            chosen->AddRef();
            *m_ppFriend = chosen;
        }
        // A text or URL item takes back its edited text; its answer does
        // not stop the share.
        m_spItem->UpdateFromView(m_spView);
    }
    m_bEnded = true;
    EndDialog(wID);
    return 0;
}

LRESULT CShareDialog::OnClose(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    m_bEnded = true;
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CShareDialog::OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    HWND list = FriendList();
    if (list && !m_bRowsReleased) {
        LVITEMW row = {};
        row.mask = LVIF_PARAM;
        for (row.iItem = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_ALL));
             row.iItem != -1;
             row.iItem = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, row.iItem, LVNI_ALL))) {
            row.lParam = 0;
            if (::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&row)) && row.lParam)
                reinterpret_cast<IUnknown*>(row.lParam)->Release();
        }
        m_bRowsReleased = true;
    }
    // The list control would destroy its image list once more when it goes
    // (it does not share it): take it back first.
    if (m_hImageList) {
        if (list) ::SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
        ::ImageList_Destroy(std::exchange(m_hImageList, nullptr));
    }
    return 0;
}
