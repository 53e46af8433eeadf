#include "items/urlitem.h"

#include <new>
#include <string>

#include "classlib/atlexception.h"
#include "classlib/combstr.h"
#include "classlib/comobject.h"
#include "classlib/utf8conversion.h"
#include "items/clipboardtext.h"
#include "items/descriptionnames.h"
#include "items/inlineitem.h"
#include "items/urlitemview.h"
#include "items/weburl.h"
#include "p2p/xml/xmlelement.h"
#include "support/textconvert.h"

namespace {

// The text a command acts on: the caller's in lpParameters, which the
// details view sets to its selection as a wide string, else the URL.
PCWSTR CommandText(const CMINVOKECOMMANDINFO& info, const CString& url) {
    return info.lpParameters ? reinterpret_cast<PCWSTR>(info.lpParameters) : url.GetString();
}

}  // namespace

HRESULT CUrlItem::SetUrl(const CString& url, IUnknown* friendObject) {
    ShowReceivedFrom(friendObject);  // a list entry that is missing shows nothing
    try {
        m_strUrl = url;
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    ShowUrl();
    return S_OK;
}

void CUrlItem::ShowUrl() {
    CComPtr<IContentItem> entry;
    if (FAILED(InternalQueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry)))) return;
    try {
        // The whole address as it stands, line breaks and all: unlike a
        // text's heading, nothing is folded.
        CString heading;
        heading.FormatMessage(IDS_HEADING_URL, m_strUrl);
        entry->SetHeading(CComBSTR(heading));
        entry->SetSnippet(CComBSTR(m_strUrl.GetLength(), m_strUrl));
    } catch (const CAtlException&) {
        // The item keeps its URL without the lines that could not be made.
    } catch (const std::bad_alloc&) {
    }
    ShowItemIcons(entry, IDI_URL);
}

// *** ISharedItem methods ***

STDMETHODIMP CUrlItem::Describe(IUnknown* /*friendObject*/, p2p::XmlElement** element, bool* needsTunnel) {
    return DescribeInlineContent(QN_URL, m_strUrl, element, needsTunnel);
}

STDMETHODIMP CUrlItem::Send(IUnknown* friendObject, p2p::XmlElement* /*element*/, p2p::StreamInterface* /*stream*/) {
    ShowSentTo(friendObject);  // the URL went with its description: nothing follows
    return S_OK;
}

STDMETHODIMP CUrlItem::UpdateFromView(IUnknown* view) { return ContentFromDetailsView(view, m_strUrl); }

// *** IContentItemCallbacks methods ***

STDMETHODIMP CUrlItem::Open() { return OpenWebAddress(m_strUrl); }

STDMETHODIMP CUrlItem::CreateDetailsView(BSTR* /*title*/, int* /*flags*/, IUnknown** view, VARIANT_BOOL* /*cancel*/) {
    if (!view) return E_POINTER;
    *view = nullptr;
    CComObject<CUrlItemView>* object = nullptr;
    HRESULT hr = CComObject<CUrlItemView>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> hold(object->GetUnknown());
    try {
        object->SetText(m_strUrl, this);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *view = hold.Detach();
    return S_OK;
}

HRESULT CUrlItem::AppendContentCommands(CItemMenuBuilder& menu) {
    HRESULT hr = menu.AddCommand(CMD_OPEN, IDS_MENU_OPEN);
    if (FAILED(hr)) return hr;
    return menu.AddCommand(CMD_COPY, IDS_MENU_COPY);
}

HRESULT CUrlItem::OnOpenCommand(const CMINVOKECOMMANDINFO& info) {
    return info.lpParameters ? OpenWebAddress(CommandText(info, m_strUrl)) : Open();
}

void CUrlItem::OnContentCommand(UINT offset, const CMINVOKECOMMANDINFO& info) {
    if (offset != CMD_COPY) return;
    try {
        CopyTextToClipboard(CommandText(info, m_strUrl));
    } catch (const CAtlException&) {
        // Without a copy of the text the clipboard stays as it was.
    } catch (const std::bad_alloc&) {
    }
}

// *** The kind's links of the factory chains ***

HRESULT CreateUrlItemFromData(IDataObject* data, bool /*quiet*/, ISharedItem** item) {
    if (!data || !item) return E_POINTER;
    CString text;
    HRESULT hr = ReadDataText(data, text);  // the medium is released whatever follows
    if (FAILED(hr)) return hr;
    try {
        CString url;
        if (!UrlFromCopiedText(text, url)) return E_INVALIDARG;
        return MakeInlineItem(&CUrlItem::SetUrl, url, nullptr, item);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CreateUrlItemFromXml(IUnknown* friendObject, const p2p::XmlElement* element,
                             p2p::StreamInterface* /*stream*/, ISharedItem** item) {
    if (!element || element->Name() != QN_URL) return E_INVALIDARG;
    try {
        const std::wstring url = WideFromUtf8(element->BodyText());
        return MakeInlineItem(&CUrlItem::SetUrl, CString(url.c_str(), static_cast<int>(url.size())), friendObject, item);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
