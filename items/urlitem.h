// CUrlItem: a link shared inline. On the sender's side the importer makes
// it from clipboard or drop text that begins like a web address, the
// "Share Item" dialog shows it in its details view (urlitemview.h) and
// takes back the address the user may have edited, and Describe hands out
// the one "url" element that travels whole as a talk message; the
// sender's list never shows it. On the friend's side the reader rebuilds
// it from that element and the list shows "URL: <the address>",
// "From <sender>" and the time.
//
// Commands: Open hands the address to the shell, which opens it in the
// browser, but only a web address (weburl.h): a friend's "url" may hold
// anything, and the rest is listed, shown and copied, never opened. Copy
// places the address on the clipboard. Both act on the text in the
// command's lpParameters instead when it is set: the details view passes
// its selection there, as a wide string. Remove takes the item out of the
// panel's list; a details view's menu has Open and Copy only.
//
// Lifetime as the item frame's (itemframe.h); each details view holds a
// reference on the item, through its IContextMenu, while it exists.
#pragma once

#include "classlib/atlstring.h"
#include "items/itemframe.h"

class CUrlItem : public CItemFrame<CUrlItem> {
public:
    // The first set-up by the importer or reader: the list entry's lines
    // ("From" when there is a sender), then the URL with its heading,
    // snippet and icons. Fails only when the URL cannot be kept.
    HRESULT SetUrl(const CString& url, IUnknown* friendObject);

    // *** ISharedItem methods ***
    STDMETHOD(Describe)(IUnknown* friendObject, p2p::XmlElement** element, bool* needsTunnel) override;
    STDMETHOD(Send)(IUnknown* friendObject, p2p::XmlElement* element, p2p::StreamInterface* stream) override;
    STDMETHOD(UpdateFromView)(IUnknown* view) override;

    // *** IContentItemCallbacks methods ***
    STDMETHOD(Open)() override;
    STDMETHOD(CreateDetailsView)(BSTR* title, int* flags, IUnknown** view, VARIANT_BOOL* cancel) override;

    // The item frame's menu hooks: Open and Copy, on lpParameters' text
    // when it is set.
    HRESULT AppendContentCommands(CItemMenuBuilder& menu);
    HRESULT OnOpenCommand(const CMINVOKECOMMANDINFO& info);
    void OnContentCommand(UINT offset, const CMINVOKECOMMANDINFO& info);

private:
    void ShowUrl();

    CString m_strUrl;
};

// The importer: clipboard or drop text (CF_UNICODETEXT, else CF_TEXT) that
// begins with "http://", "https://" or "www." (weburl.h) as a new item
// with a count of 0; E_INVALIDARG for any other text, or the data object's
// failure to deliver text. quiet is not read.
HRESULT CreateUrlItemFromData(IDataObject* data, bool quiet, ISharedItem** item);
// The reader: a "url" element in NS_DROMLET as a new item received from
// friendObject (may be NULL), with a count of 0, its body taken as it
// stands; E_INVALIDARG for any other element. stream is not read.
HRESULT CreateUrlItemFromXml(IUnknown* friendObject, const p2p::XmlElement* element, p2p::StreamInterface* stream,
                             ISharedItem** item);
