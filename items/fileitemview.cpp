#include "items/fileitemview.h"

#include "items/fileitem.h"
#include "items/showitemmenu.h"
#include "support/ambientfont.h"
#include "support/releaselater.h"

namespace {

// One line centred horizontally in [left, right) with its top at y.
void DrawCentredLine(HDC dc, const CString& text, LONG left, LONG right, LONG y, SIZE& size) {
    size = {};
    GetTextExtentPoint32W(dc, text, text.GetLength(), &size);
    TextOutW(dc, (left + right - size.cx) / 2, y, text, text.GetLength());
}

}  // namespace

HRESULT CFileItemView::Make(CFileItem* item, IUnknown** view) {
    if (!item || !view) return E_POINTER;
    *view = nullptr;
    CComObject<CFileItemView>* object = nullptr;
    HRESULT hr = CComObject<CFileItemView>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->m_spItem = static_cast<IContentItemCallbacks*>(item);
    object->m_pItem = item;
    *view = static_cast<IDetailsViewFlags*>(object);
    (*view)->AddRef();
    return S_OK;
}

// *** IDetailsViewFlags methods ***

STDMETHODIMP CFileItemView::SetFlags(const int* flags) {
    if (!flags) return E_POINTER;
    m_flags = *flags;
    return S_OK;
}

// *** IOleInPlaceObject methods ***

STDMETHODIMP CFileItemView::SetObjectRects(LPCRECT position, LPCRECT clip) {
    if (!position || !clip) return E_POINTER;
    if (!IsRectEmpty(&m_rcPos)) return S_OK;
    return IOleInPlaceObjectWindowlessImpl<CFileItemView>::SetObjectRects(position, clip);
}

// The icon centred in the bounds, its lower edge at the middle; under it the
// display name in bold and the type name, each centred on one line.
HRESULT CFileItemView::OnDrawAdvanced(ATL_DRAWINFO& di) {
    const RECTL& bounds = *di.prcBounds;
    const HDC dc = di.hdcDraw;
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    LONG y = (bounds.top + bounds.bottom + cy) / 2;
    if (m_pItem->LargeIcon()) DrawIcon(dc, (bounds.left + bounds.right - cx) / 2, y - cy, m_pItem->LargeIcon());

    const int previousMode = SetBkMode(dc, TRANSPARENT);
    CComPtr<IDispatch> ambient;
    GetAmbientDispatch(&ambient);
    HFONT font = GetAmbientFontHandle(ambient);
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));  // a container without one
    LOGFONTW bold = {};
    HFONT boldFont = nullptr;
    if (GetObjectW(font, sizeof(bold), &bold)) {
        bold.lfWeight = FW_BOLD;
        boldFont = CreateFontIndirectW(&bold);
    }
    const HGDIOBJ previousFont = SelectObject(dc, boldFont ? boldFont : font);

    SIZE size;
    DrawCentredLine(dc, m_pItem->DisplayName(), bounds.left, bounds.right, y, size);
    y += size.cy;
    SelectObject(dc, font);
    DrawCentredLine(dc, m_pItem->TypeName(), bounds.left, bounds.right, y, size);

    SetBkMode(dc, previousMode);
    SelectObject(dc, previousFont);
    if (boldFont) DeleteObject(boldFont);
    return S_OK;
}

LRESULT CFileItemView::OnContextMenu(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    // The menu's loop lets the host release the view while its window is
    // still on the stack.
    const CHoldAcrossModalLoop hold(GetUnknown());
    ShowItemMenu(static_cast<IContextMenu*>(m_pItem));
    return 0;
}

LRESULT CFileItemView::OnDoubleClick(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    // The host may let the view go while the shell starts.
    const CHoldAcrossModalLoop hold(GetUnknown());
    CComPtr<IContentItemCallbacks> item(m_spItem);
    item->Open();
    return 0;
}
