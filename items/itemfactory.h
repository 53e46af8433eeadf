// The two factory chains that turn outside data into items: clipboard or
// drop data (the panel's Paste, DragEnter and Drop) and a description
// received from a friend (the incoming routing). Each tries the kinds'
// links in a fixed order (itemchain.h has the loop) and hands the first
// item made out with one reference for the caller.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "items/shareditem.h"

// One kind's importer: the item when the data holds the kind's format,
// else the data object's failure to deliver it (or E_INVALIDARG). quiet:
// no message box (the drag-enter test).
using ItemDataImporter = HRESULT (*)(IDataObject* data, bool quiet, ISharedItem** item);
// One kind's reader: the item when the element is the kind's description,
// else E_INVALIDARG. stream: the accepted tunnel of a payload description,
// NULL for an inline one.
using ItemXmlReader = HRESULT (*)(IUnknown* friendObject, const p2p::XmlElement* element,
                                  p2p::StreamInterface* stream, ISharedItem** item);

// Tries picture, URL, text, then a single file. Data that no kind takes
// answers the file importer's failure: DV_E_FORMATETC from data without
// files, which Paste tells apart from other failures. S_FALSE and no item
// when a kind took the data but made nothing of it (several files).
HRESULT CreateItemFromData(IDataObject* data, bool quiet, ISharedItem** item);

// Tries picture, URL, text, then file descriptions. friendObject: the
// sender, shown as "From". An element that no kind recognises answers
// E_INVALIDARG. A stream that no item took stays the caller's.
HRESULT CreateItemFromXml(IUnknown* friendObject, const p2p::XmlElement* element, p2p::StreamInterface* stream,
                          ISharedItem** item);
