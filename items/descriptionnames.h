// The names of the item descriptions (docs/protocol.md, "Item
// descriptions"): one element per kind, matched by namespace and local
// name together. "text" and "url" travel as talk messages and live in
// NS_DROMLET, which also routes an incoming talk message to the items;
// "image" and "file" travel as tunnel descriptions, in no namespace.
// Attributes never carry a namespace.
//
// The names are built when the module loads and destroyed in reverse order
// when it unloads; nothing changes them in between.
#pragma once

#include "p2p/xml/qname.h"

// Both peers must use this same value.
inline constexpr char NS_DROMLET[] = "urn:dromlet:item";

extern const p2p::QName QN_FILE;        // "file"
extern const p2p::QName QN_TITLE;       // its "title": the file name without a directory
extern const p2p::QName QN_FILE_SIZE;   // its "size" in bytes
extern const p2p::QName QN_IMAGE;       // "image"
extern const p2p::QName QN_WIDTH;       // its "width" in pixels
extern const p2p::QName QN_HEIGHT;      // its "height" in pixels
extern const p2p::QName QN_IMAGE_SIZE;  // its "size": the bytes of the bitmap file
extern const p2p::QName QN_TEXT;        // "text" in NS_DROMLET, the text as body
extern const p2p::QName QN_URL;         // "url" in NS_DROMLET, the address as body
