// CTextItemView: the text item's details view, its text in a multi-line
// edit control (edititemview.h has the behaviour and the lifetime). The
// text item makes one for each CreateDetailsView and gives it a copy of its
// text; the view keeps no reference to the item.
#pragma once

#include "items/edititemview.h"

class CTextItemView : public CEditItemView<CTextItemView> {
public:
    CTextItemView() : CEditItemView(L"Edit") {}
};
