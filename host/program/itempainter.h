// CItemPainter: the host's standard drawing of a list entry that leaves its
// drawing to the host: its picture on the left (the large one when set,
// else the small one), and beside it the heading in bold, the second line
// and the status line, each one line of the panel's font cut short with an
// ellipsis.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "host/panelfont.h"
#include "host/program/pluginhost.h"

class CItemPainter {
public:
    CItemPainter() noexcept;
    ~CItemPainter();
    CItemPainter(const CItemPainter&) = delete;
    CItemPainter& operator=(const CItemPainter&) = delete;

    HFONT GetFont() const noexcept { return m_font.GetFont(); }

    // Draws `item` in `bounds` of hdc; `selected` draws it highlighted.
    void Draw(HDC hdc, const RECT& bounds, IUnknown* item, bool selected) const;

private:
    static void DrawPicture(HDC hdc, IPicture* picture, int x, int y, int size);

    CPanelFont m_font;
    HFONT m_bold = nullptr;
};
