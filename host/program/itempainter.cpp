#include "host/program/itempainter.h"

#include "classlib/comptr.h"
#include "host/hoststate.h"

namespace {
constexpr int kPadding = 2;
constexpr COLORREF kStatusColor = RGB(0x60, 0x60, 0x60);
}  // namespace

CItemPainter::CItemPainter() noexcept {
    LOGFONTW log = {};
    if (GetObjectW(m_font.GetFont(), sizeof(log), &log)) {
        log.lfWeight = FW_BOLD;
        m_bold = CreateFontIndirectW(&log);
    }
}

CItemPainter::~CItemPainter() {
    if (m_bold) DeleteObject(m_bold);
}

void CItemPainter::DrawPicture(HDC hdc, IPicture* picture, int x, int y, int size) {
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    if (FAILED(picture->get_Width(&width)) || FAILED(picture->get_Height(&height))) return;
    // A picture is rendered from its top-left corner: the source runs from
    // the bottom upwards in HIMETRIC.
    picture->Render(hdc, x, y, size, size, 0, height, width, -height, nullptr);
}

void CItemPainter::Draw(HDC hdc, const RECT& bounds, IUnknown* item, bool selected) const {
    CHostItemText text;
    CPluginHost::GetItemText(item, text);
    CComPtr<IPicture> spSmall, spLarge;
    CComPtr<IHostContentItemState> spState;
    if (SUCCEEDED(item->QueryInterface(IID_IHostContentItemState, reinterpret_cast<void**>(&spState))))
        spState->GetImages(&spSmall, &spLarge);

    if (selected) FillRect(hdc, &bounds, GetSysColorBrush(COLOR_HIGHLIGHT));
    const int saved = SaveDC(hdc);
    SetBkMode(hdc, TRANSPARENT);
    const COLORREF textColor = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);

    int left = bounds.left + kPadding;
    IPicture* picture = spLarge ? spLarge.p : spSmall.p;
    if (picture) {
        const int size = spLarge ? 32 : 16;
        DrawPicture(hdc, picture, left, bounds.top + kPadding, size);
        left += size + 2 * kPadding;
    }

    const int lineHeight = m_font.GetLineHeight(hdc);
    RECT line = {left, bounds.top, bounds.right - kPadding, bounds.top + lineHeight};
    const UINT format = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_LEFT | DT_TOP;
    SelectObject(hdc, m_bold ? m_bold : m_font.GetFont());
    SetTextColor(hdc, textColor);
    DrawTextW(hdc, text.heading.c_str(), static_cast<int>(text.heading.size()), &line, format);
    SelectObject(hdc, m_font.GetFont());
    OffsetRect(&line, 0, lineHeight);
    DrawTextW(hdc, text.subtitle.c_str(), static_cast<int>(text.subtitle.size()), &line, format);
    OffsetRect(&line, 0, lineHeight);
    SetTextColor(hdc, selected ? textColor : kStatusColor);
    DrawTextW(hdc, text.status.c_str(), static_cast<int>(text.status.size()), &line, format);
    RestoreDC(hdc, saved);
}
