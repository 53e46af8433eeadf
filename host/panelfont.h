// CPanelFont: the font in which the host lays out and draws its panel's
// list entries: the system's message font, as the desktop uses for text in
// windows. Measuring and drawing both take it from here so they agree.
#pragma once

#include <windows.h>

class CPanelFont {
public:
    CPanelFont() noexcept;
    ~CPanelFont();
    CPanelFont(const CPanelFont&) = delete;
    CPanelFont& operator=(const CPanelFont&) = delete;

    // Never NULL: the stock GUI font when the message font cannot be made.
    HFONT GetFont() const noexcept { return m_font; }
    // The height of one line of text in this font on `hdc`, in pixels.
    int GetLineHeight(HDC hdc) const noexcept;

private:
    HFONT m_font = nullptr;
    bool m_owned = false;
};
