#include "host/panelfont.h"

CPanelFont::CPanelFont() noexcept {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        m_font = CreateFontIndirectW(&metrics.lfMessageFont);
    m_owned = m_font != nullptr;
    if (!m_font) m_font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

CPanelFont::~CPanelFont() {
    if (m_owned) DeleteObject(m_font);
}

int CPanelFont::GetLineHeight(HDC hdc) const noexcept {
    HGDIOBJ previous = SelectObject(hdc, m_font);
    TEXTMETRICW metrics = {};
    const BOOL measured = GetTextMetricsW(hdc, &metrics);
    SelectObject(hdc, previous);
    return measured ? metrics.tmHeight + metrics.tmExternalLeading : 0;
}
