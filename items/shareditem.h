// ISharedItem: what the panel and the "Share Item" dialog ask of every
// shareable item (text, URL, picture, file).
//
// For one share an item sees, in this order: CreateDetailsView (the
// dialog's preview), UpdateFromView (the dialog's Share button), Describe
// (the share flow), and, for the payload kinds whose content follows over a
// tunnel, Send once the tunnel is open. Inline kinds (text, URL) travel
// whole in the description, and the share flow never calls their Send.
#pragma once

#include "module/hostinterfaces.h"

namespace p2p {
class XmlElement;
class StreamInterface;
}  // namespace p2p

struct ISharedItem : public IUnknown {
    // A new description element that the caller owns and deletes.
    // needsTunnel: the content follows over a tunnel stream (true) or is
    // carried by the element itself (false).
    STDMETHOD(Describe)(IUnknown* friendObject, p2p::XmlElement** element, bool* needsTunnel) = 0;
    // Starts the payload over stream after element went out as the tunnel's
    // description, and shows the "To" line. On success the item owns the
    // stream; on failure it stays the caller's. The element stays the
    // caller's.
    STDMETHOD(Send)(IUnknown* friendObject, p2p::XmlElement* element, p2p::StreamInterface* stream) = 0;
    // Takes back what the user edited in the item's details view.
    STDMETHOD(UpdateFromView)(IUnknown* view) = 0;
};
DROMLET_INTERFACE_IID(ISharedItem, 0x23EA982B, 0xBDA3, 0x4254, 0x88, 0xAB, 0x59, 0xF2, 0x36, 0x73, 0xD7, 0x15)
