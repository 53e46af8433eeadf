#include "items/imageitemview.h"

#include <algorithm>

#include "items/imageitem.h"
#include "items/showitemmenu.h"
#include "support/releaselater.h"

namespace {

// No picture is enlarged more than this.
constexpr double kMaxScale = 5.0;

}  // namespace

CImageItemView::~CImageItemView() {
    DropScaled();
    if (m_hMemoryDC) DeleteDC(m_hMemoryDC);
}

void CImageItemView::SetPicture(CImageItem* item, HBITMAP bitmap) {
    m_spItem = static_cast<IContextMenu*>(item);
    DropScaled();
    if (m_hMemoryDC) DeleteDC(m_hMemoryDC);
    m_hMemoryDC = nullptr;
    m_hSource = bitmap;
    m_bScaled = false;
    if (!m_hSource) return;  // nothing to draw, nothing to draw with
    HDC screen = GetDC(nullptr);
    if (!screen) return;
    m_hMemoryDC = CreateCompatibleDC(screen);
    if (m_hMemoryDC) SetStretchBltMode(m_hMemoryDC, COLORONCOLOR);
    ReleaseDC(nullptr, screen);
}

void CImageItemView::DropScaled() {
    if (!m_hScaled) return;
    SelectObject(m_hMemoryDC, m_hDefaultBitmap);
    DeleteObject(m_hScaled);
    m_hScaled = nullptr;
    m_hDefaultBitmap = nullptr;
}

void CImageItemView::Scale(LONG width, LONG height) {
    m_bScaled = true;
    if (!m_hSource || !m_hMemoryDC) return;
    BITMAP source = {};
    if (!GetObjectW(m_hSource, sizeof(source), &source) || source.bmWidth <= 0 || source.bmHeight <= 0) return;
    const double scale = std::min({double(width) / source.bmWidth, double(height) / source.bmHeight, kMaxScale});
    DropScaled();
    // Truncated toward zero: a picture 3 pixels wide at 0.5 is 1 pixel wide.
    const int w = static_cast<int>(source.bmWidth * scale);
    const int h = static_cast<int>(source.bmHeight * scale);
    if (w <= 0 || h <= 0) return;  // nothing of the picture fits

    HDC screen = GetDC(nullptr);
    if (!screen) return;
    m_hScaled = CreateCompatibleBitmap(screen, w, h);
    HDC sourceDC = CreateCompatibleDC(screen);
    if (m_hScaled && sourceDC) {
        m_hDefaultBitmap = SelectObject(m_hMemoryDC, m_hScaled);
        HGDIOBJ previous = SelectObject(sourceDC, m_hSource);
        StretchBlt(m_hMemoryDC, 0, 0, w, h, sourceDC, 0, 0, source.bmWidth, source.bmHeight, SRCCOPY);
        SelectObject(sourceDC, previous);
    } else if (m_hScaled) {
        DeleteObject(m_hScaled);
        m_hScaled = nullptr;
    }
    if (sourceDC) DeleteDC(sourceDC);
    ReleaseDC(nullptr, screen);
}

LRESULT CImageItemView::OnContextMenu(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    // The menu's loop lets the host release the view while its window is
    // still on the stack; the item stays whole for the command.
    const CHoldAcrossModalLoop hold(GetUnknown());
    CComPtr<IContextMenu> item = m_spItem;
    if (item) ShowItemMenu(item);
    return 0;
}

// *** IDetailsViewFlags methods ***

STDMETHODIMP CImageItemView::SetFlags(const int* flags) {
    if (!flags) return E_POINTER;
    m_flags = *flags;
    return S_OK;
}

// *** IOleInPlaceObject methods ***

STDMETHODIMP CImageItemView::SetObjectRects(LPCRECT position, LPCRECT /*clip*/) {
    if (!position) return E_POINTER;
    Scale(position->right - position->left, position->bottom - position->top);
    return S_OK;
}

HRESULT CImageItemView::OnDrawAdvanced(ATL_DRAWINFO& di) {
    if (!di.prcBounds) return S_OK;
    const RECTL& bounds = *di.prcBounds;
    const LONG width = bounds.right - bounds.left;
    const LONG height = bounds.bottom - bounds.top;
    if (!m_bScaled) Scale(width, height);
    BITMAP scaled = {};
    if (!m_hScaled || !GetObjectW(m_hScaled, sizeof(scaled), &scaled)) return S_OK;
    // Halves rounded down, also when the picture is larger than the bounds
    // (the rectangle shrank since the last scaling): it stays centred.
    const auto half = [](LONG value) { return value >= 0 ? value / 2 : -((1 - value) / 2); };
    BitBlt(di.hdcDraw, bounds.left + half(width - scaled.bmWidth), bounds.top + half(height - scaled.bmHeight),
           scaled.bmWidth, scaled.bmHeight, m_hMemoryDC, 0, 0, SRCCOPY);
    return S_OK;
}
