// Dromlet's own COM interfaces between the plug-in object, the items and
// their details views. They follow the conventions of hostinterfaces.h: IIDs
// through DROMLET_INTERFACE_IID, so __uuidof and IID_Ixxx both work.
#pragma once

#include "module/hostinterfaces.h"

class CString;

namespace p2p {
class XmlElement;
class StreamInterface;
}  // namespace p2p

// Every shareable item (text, URL, picture, file).
struct ISharedItem : public IUnknown {
    // A new description element that the caller owns and deletes.
    // needsTunnel: the content follows over a tunnel stream (true) or is
    // carried by the element itself (false).
    STDMETHOD(Describe)(IUnknown* friendObject, p2p::XmlElement** element, bool* needsTunnel) = 0;
    // Starts the payload over stream after element went out as the tunnel's
    // description. On success the item owns the stream; on failure it stays
    // the caller's. The element stays the caller's.
    STDMETHOD(Send)(IUnknown* friendObject, p2p::XmlElement* element, p2p::StreamInterface* stream) = 0;
    // Takes back what the user edited in the item's details view.
    STDMETHOD(UpdateFromView)(IUnknown* view) = 0;
};
DROMLET_INTERFACE_IID(ISharedItem, 0x23EA982B, 0xBDA3, 0x4254, 0x88, 0xAB, 0x59, 0xF2, 0x36, 0x73, 0xD7, 0x15)

// The plug-in object as its items see it, through their site.
struct IItemContainer : public IUnknown {
    // Takes the item (its identity pointer) out of the panel's list.
    STDMETHOD_(void, RemoveItem)(IUnknown* item) = 0;
};
DROMLET_INTERFACE_IID(IItemContainer, 0x0EDE318C, 0xE1D7, 0x486C, 0xA3, 0x9D, 0x46, 0xF7, 0x83, 0xB0, 0x83, 0x4D)

// The edit-based details views (text, URL). SetText and GetText are plain
// member calls inside the module, never made across apartments: only
// SetFlags is called from outside.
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

// QueryContextMenu flag with which a details view asks its item for the
// content commands only.
inline constexpr UINT CMF_DETAILSVIEW = 0x10000;
