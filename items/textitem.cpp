/*
 * Keeps one string and serves every use of the item from it. SetText fills it and then the list
 * entry; Describe puts it into the outgoing element, a details view works on it until
 * UpdateFromView brings the edit back, and Open and Copy read it. The two factory functions at the
 * end both hand SetText to MakeInlineItem, and differ in where the text comes from and whether
 * there is a sender.
 */
#include "items/textitem.h"

#include <shellapi.h>

#include <new>

#include "classlib/atlexception.h"
#include "classlib/combstr.h"
#include "classlib/comobject.h"
#include "items/clipboardtext.h"
#include "items/descriptionnames.h"
#include "items/inlineitem.h"
#include "items/textfile.h"
#include "items/textitemview.h"
#include "p2p/xml/xmlelement.h"
#include "support/tempfile.h"
#include "support/textconvert.h"

// The name is set only after Open wrote the file, so an item that was never opened has nothing to
// delete.
CTextItem::~CTextItem() {
    if (!m_strTempFile.IsEmpty()) DeleteFileW(m_strTempFile);
}

HRESULT CTextItem::SetText(const CString& text, IUnknown* friendObject) {
    ShowReceivedFrom(friendObject);  // a list entry that is missing shows nothing
    try {
        m_strText = text;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Has to follow the assignment, since the heading and snippet are built from m_strText.
    ShowText();
    return S_OK;
}

// Asks the item itself for its list entry and returns quietly when there is none. A failure while
// building the strings skips the remaining lines but still reaches the icons.
void CTextItem::ShowText() {
    CComPtr<IContentItem> entry;
    if (FAILED(InternalQueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry)))) return;
    try {
        CString heading;
        heading.FormatMessage(IDS_HEADING_TEXT, CollapseWhitespace(m_strText));
        entry->SetHeading(CComBSTR(heading));
        entry->SetSnippet(CComBSTR(m_strText.GetLength(), m_strText));
    } catch (const CAtlException&) {
        // The item keeps its text without the lines that could not be made.
    } catch (const std::bad_alloc&) {
    }
    ShowItemIcons(entry, IDI_TEXT);
}

// *** ISharedItem methods ***

STDMETHODIMP CTextItem::Describe(IUnknown* /*friendObject*/, p2p::XmlElement** element, bool* needsTunnel) {
    return DescribeInlineContent(QN_TEXT, m_strText, element, needsTunnel);
}

STDMETHODIMP CTextItem::Send(IUnknown* friendObject, p2p::XmlElement* /*element*/, p2p::StreamInterface* /*stream*/) {
    ShowSentTo(friendObject);  // the text went with its description: nothing follows
    return S_OK;
}

// Changes m_strText alone; the list entry's heading and snippet are not rebuilt here.
STDMETHODIMP CTextItem::UpdateFromView(IUnknown* view) { return ContentFromDetailsView(view, m_strText); }

// *** IContentItemCallbacks methods ***

STDMETHODIMP CTextItem::Open() {
    // A stored name means the file is already written, so later calls go straight to the shell.
    if (m_strTempFile.IsEmpty()) {
        try {
            const CString path = MakeTempFileName(L"txt");
            if (path.IsEmpty()) return HRESULT_FROM_WIN32(ERROR_CANNOT_MAKE);
            const HRESULT hr = WriteNewTextFile(path, m_strText);
            // Without a file there is no name to keep: the next Open tries anew.
            if (FAILED(hr)) return hr;
            m_strTempFile = path;
        } catch (const CAtlException& e) {
            return e.m_hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    ShellExecuteW(nullptr, nullptr, m_strTempFile, nullptr, nullptr, SW_SHOW);
    return S_OK;
}

STDMETHODIMP CTextItem::CreateDetailsView(BSTR* /*title*/, int* /*flags*/, IUnknown** view, VARIANT_BOOL* /*cancel*/) {
    if (!view) return E_POINTER;
    *view = nullptr;
    CComObject<CTextItemView>* object = nullptr;
    HRESULT hr = CComObject<CTextItemView>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    // The new object starts without a reference, and this one keeps it alive. An early return
    // releases it and destroys the view; on success Detach passes the reference to the caller.
    CComPtr<IUnknown> hold(object->GetUnknown());
    try {
        object->SetText(m_strText);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *view = hold.Detach();
    return S_OK;
}

HRESULT CTextItem::AppendContentCommands(CItemMenuBuilder& menu) {
    HRESULT hr = menu.AddCommand(CMD_OPEN, IDS_MENU_OPEN);
    if (FAILED(hr)) return hr;
    return menu.AddCommand(CMD_COPY, IDS_MENU_COPY);
}

// Acts on the copy command alone; any other offset, CMD_OPEN included, does nothing here.
void CTextItem::OnContentCommand(UINT offset, const CMINVOKECOMMANDINFO& /*info*/) {
    if (offset == CMD_COPY) CopyTextToClipboard(m_strText);
}

// *** The kind's links of the factory chains ***

HRESULT CreateTextItemFromData(IDataObject* data, bool /*quiet*/, ISharedItem** item) {
    if (!data || !item) return E_POINTER;
    CString text;
    HRESULT hr = ReadDataText(data, text);
    if (FAILED(hr)) return hr;
    return MakeInlineItem(&CTextItem::SetText, text, nullptr, item);
}

HRESULT CreateTextItemFromXml(IUnknown* friendObject, const p2p::XmlElement* element,
                              p2p::StreamInterface* /*stream*/, ISharedItem** item) {
    // A null element is tested first, because Name() is called on it next.
    if (!element || element->Name() != QN_TEXT) return E_INVALIDARG;
    try {
        // The conversion stays inside the try because building the strings can throw, and the
        // handlers turn that into an HRESULT.
        return MakeInlineItem(&CTextItem::SetText, ToCrLf(element->BodyText()), friendObject, item);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
