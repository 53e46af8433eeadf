// The plug-in's CLSID and type library, and the plug-in object's own COM
// interface that its items call through their site. The interface stands
// here, below the items and the panel, because the panel implements it and
// the items, which may not know the panel, call it. The
// items' own interfaces are in items/ (shareditem.h, detailsview.h).
// Conventions as in hostinterfaces.h: IIDs through DROMLET_INTERFACE_IID,
// so __uuidof and IID_Ixxx both work.
#pragma once

#include "module/hostinterfaces.h"

// The plug-in's one COM class (CPlugin) and its type library.
inline constexpr CLSID CLSID_Dromlet = {
    0xBEDA5344, 0xF34E, 0x4B27, {0xB8, 0xA1, 0x3E, 0x19, 0x3F, 0xD9, 0x20, 0x51}};
inline constexpr GUID LIBID_DromletLib = {
    0xBBB5FE40, 0x0200, 0x44E1, {0x92, 0x2A, 0x72, 0xAC, 0xBB, 0x2F, 0xF5, 0x9A}};

// The plug-in object as its items see it, through their site.
struct IItemContainer : public IUnknown {
    // Takes the item (its identity pointer) out of the panel's list.
    STDMETHOD_(void, RemoveItem)(IUnknown* item) = 0;
};
DROMLET_INTERFACE_IID(IItemContainer, 0x0EDE318C, 0xE1D7, 0x486C, 0xA3, 0x9D, 0x46, 0xF7, 0x83, 0xB0, 0x83, 0x4D)
