// IDetailsView: the edit-based details views of the text and URL items,
// through which an item takes back what the user edited. SetText and
// GetText are plain member calls inside the module, never made across
// apartments: only SetFlags (IDetailsViewFlags) is called from outside.
#pragma once

#include "module/hostinterfaces.h"

class CString;

struct IDetailsView : public IDetailsViewFlags {
    // The text to show; given before the window exists, it is the child's
    // initial text.
    virtual void SetText(const CString& text) = 0;
    // The child's current text.
    virtual const CString& GetText() = 0;
};
DROMLET_INTERFACE_IID(IDetailsView, 0x7BCAFC98, 0xACA6, 0x4DF3, 0xA5, 0x58, 0x9C, 0x26, 0xBC, 0x58, 0xF8, 0x96)

// IDetailsViewFlags::SetFlags bits; others are ignored.
inline constexpr int DVF_EDITABLE = 0x1000;    // the user may change the text
inline constexpr int DVF_CLIENTEDGE = 0x2000;  // a sunken edge around the text
