// CPlugin's panel menu (Paste, Remove All) and drag and drop: the two ways
// in which the user hands the panel something to share. A drop only makes
// the item; the share runs from the panel window once the drop call has
// returned, so the drag source is never held up by the "Share Item" dialog.
#include "panel/plugin.h"

#include "classlib/combstr.h"
#include "classlib/messagebox.h"
#include "items/itemfactory.h"
#include "support/releaselater.h"
#include "support/bugreport.h"
#include "support/resourcestring.h"

// *** IContextMenu methods ***

STDMETHODIMP CPlugin::QueryContextMenu(HMENU menu, UINT /*index*/, UINT first, UINT /*last*/, UINT /*flags*/) {
    if (!menu) return E_INVALIDARG;
    AppendMenuW(menu, MF_STRING, first + CMD_PASTE, LoadResourceString(IDS_MENU_PASTE));
    AppendMenuW(menu, MF_STRING, first + CMD_REMOVE_ALL, LoadResourceString(IDS_MENU_REMOVE_ALL));
    return S_OK;  // not a count of the ids used
}

STDMETHODIMP CPlugin::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    if (!info) return E_POINTER;
    // A verb given as text names no command of ours.
    if (!IS_INTRESOURCE(info->lpVerb)) return S_OK;
    switch (LOWORD(reinterpret_cast<UINT_PTR>(info->lpVerb))) {
    case CMD_PASTE:
        return Paste();
    case CMD_REMOVE_ALL:
        return RemoveAll();
    default:
        return S_OK;
    }
}

STDMETHODIMP CPlugin::GetCommandString(UINT_PTR /*command*/, UINT /*type*/, UINT* /*reserved*/, CHAR* /*name*/,
                                       UINT /*size*/) {
    return E_NOTIMPL;
}

HRESULT CPlugin::Paste() noexcept {
    if (CountClipboardFormats() == 0) {
        CComPtr<IUnknown> spSelf(GetUnknown());  // across the box's modal loop
        AtlMessageBox(nullptr, IDS_CLIPBOARD_EMPTY, IDS_TITLE, MB_ICONERROR);
        return S_OK;
    }
    CComPtr<IDataObject> spData;
    HRESULT hr = OleGetClipboard(&spData);
    if (FAILED(hr)) return hr;
    if (!spData) return E_UNEXPECTED;

    CComPtr<IUnknown> spSelf(GetUnknown());  // across the prompts and the dialog
    CComPtr<ISharedItem> spItem;
    hr = CreateItemFromData(spData, false, &spItem);
    if (hr == DV_E_FORMATETC) {
        PromptBugReport(IDS_CLIPBOARD_UNSUPPORTED, ReportUnsupportedClipboard);
        return hr;
    }
    if (FAILED(hr)) {
        PromptBugReport(IDS_CLIPBOARD_ERROR, ReportClipboardError);
        return hr;
    }
    if (!spItem) return hr;  // several files: the importer has told the user
    spData.Release();
    return ShareWithFriend(spItem);
}

HRESULT CPlugin::RemoveAll() noexcept {
    CComPtr<IPanelHelper> spHelper;
    HRESULT hr = GetPanelHelper(&spHelper);
    if (FAILED(hr)) return hr;
    spHelper->RemoveAllItems();
    ShowHint();
    return S_OK;
}

// *** IDropTarget methods ***

STDMETHODIMP CPlugin::DragEnter(IDataObject* data, DWORD /*keys*/, POINTL point, DWORD* effect) {
    if (!effect) return E_POINTER;
    // The whole chain runs for the test, but quietly: no message box while
    // the user drags.
    CComPtr<ISharedItem> spItem;
    m_bDropAcceptable = data && SUCCEEDED(CreateItemFromData(data, true, &spItem)) && spItem;
    spItem.Release();
    return DragOver(0, point, effect);
}

STDMETHODIMP CPlugin::DragOver(DWORD /*keys*/, POINTL /*point*/, DWORD* effect) {
    if (!effect) return E_POINTER;
    *effect = m_bDropAcceptable ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
}

STDMETHODIMP CPlugin::DragLeave() {
    return S_OK;
}

STDMETHODIMP CPlugin::Drop(IDataObject* data, DWORD /*keys*/, POINTL point, DWORD* effect) {
    if (!effect) return E_POINTER;
    CComPtr<ISharedItem> spItem;
    if (data && SUCCEEDED(CreateItemFromData(data, false, &spItem)) && spItem) {
        // An earlier drop still waiting is let go unshared: the newest wins.
        m_spDroppedItem = spItem;
        if (m_hWnd) PostMessage(WM_SHAREDROPPED);
    }
    DragOver(0, point, effect);
    return S_OK;
}

LRESULT CPlugin::OnShareDropped(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    CComPtr<ISharedItem> spItem;
    spItem.Attach(m_spDroppedItem.Detach());
    if (!spItem) return 0;
    // Across the dialog the host may detach and release this object; the
    // last reference must not go inside this window's own handler.
    GetUnknown()->AddRef();
    ShareWithFriend(spItem);
    spItem.Release();
    ReleaseLater(GetUnknown());
    return 0;
}
