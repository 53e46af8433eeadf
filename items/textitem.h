// CTextItem: a piece of plain text shared inline. On the sender's side the
// importer makes it from clipboard or drop text, the "Share Item" dialog
// shows it in an editable details view (textitemview.h) and takes the
// edited text back, and Describe hands out the one "text" element that
// travels whole as a talk message; the sender's list never shows it. On
// the friend's side the reader rebuilds it from that element and the list
// shows "Text: <the text on one line>", "From <sender>" and the time.
//
// The text keeps CR LF line ends as the user or the sender had them; XML
// turns them into LF on the way, and the reader puts the CR back.
//
// Commands: Open writes the text once to a temporary .txt file and hands
// that to the shell (the same file again on later Opens); Copy places the
// text on the clipboard; Remove takes the item out of the panel's list,
// and stays in a details view's menu too.
//
// Lifetime as the item frame's (itemframe.h). The temporary file, once
// written, is the item's: it is deleted when the item is destroyed.
#pragma once

#include "classlib/atlstring.h"
#include "items/itemframe.h"

class CTextItem : public CItemFrame<CTextItem> {
public:
    static constexpr bool kRemovalInContentMenu = true;

    ~CTextItem();

    // The first set-up by the importer or reader: the list entry's lines
    // ("From" when there is a sender), then the text with its heading,
    // snippet and icons. Fails only when the text cannot be kept.
    HRESULT SetText(const CString& text, IUnknown* friendObject);

    // *** ISharedItem methods ***
    STDMETHOD(Describe)(IUnknown* friendObject, p2p::XmlElement** element, bool* needsTunnel) override;
    STDMETHOD(Send)(IUnknown* friendObject, p2p::XmlElement* element, p2p::StreamInterface* stream) override;
    STDMETHOD(UpdateFromView)(IUnknown* view) override;

    // *** IContentItemCallbacks methods ***
    STDMETHOD(Open)() override;
    STDMETHOD(CreateDetailsView)(BSTR* title, int* flags, IUnknown** view, VARIANT_BOOL* cancel) override;

    // The item frame's menu hooks: Open and Copy.
    HRESULT AppendContentCommands(CItemMenuBuilder& menu);
    void OnContentCommand(UINT offset, const CMINVOKECOMMANDINFO& info);

private:
    void ShowText();

    CString m_strText;
    CString m_strTempFile;  // the file the first successful Open wrote; owned
};

// The importer: clipboard or drop text (CF_UNICODETEXT, else CF_TEXT)
// as a new item with a count of 0, or the data object's failure to deliver
// it. quiet is not read. An empty text makes an item too.
HRESULT CreateTextItemFromData(IDataObject* data, bool quiet, ISharedItem** item);
// The reader: a "text" element in NS_DROMLET as a new item received from
// friendObject (may be NULL), with a count of 0; E_INVALIDARG for any other
// element. stream is not read.
HRESULT CreateTextItemFromXml(IUnknown* friendObject, const p2p::XmlElement* element, p2p::StreamInterface* stream,
                              ISharedItem** item);
