// The plug-in object's own COM interface that its items call through their
// site. It stands here, below the items and the panel, because the panel
// implements it and the items, which may not know the panel, call it. The
// items' own interfaces are in items/ (shareditem.h, detailsview.h).
// Conventions as in hostinterfaces.h: IIDs through DROMLET_INTERFACE_IID,
// so __uuidof and IID_Ixxx both work.
#pragma once

#include "module/hostinterfaces.h"

struct IItemContainer : public IUnknown {
    // Takes the item (its identity pointer) out of the panel's list.
    STDMETHOD_(void, RemoveItem)(IUnknown* item) = 0;
};
DROMLET_INTERFACE_IID(IItemContainer, 0x0EDE318C, 0xE1D7, 0x486C, 0xA3, 0x9D, 0x46, 0xF7, 0x83, 0xB0, 0x83, 0x4D)
