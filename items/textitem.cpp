#include "items/textitem.h"

#include <shellapi.h>

#include <memory>
#include <new>

#include "classlib/atlexception.h"
#include "classlib/combstr.h"
#include "classlib/comobject.h"
#include "items/clipboardtext.h"
#include "items/descriptionnames.h"
#include "items/textfile.h"
#include "items/textitemview.h"
#include "p2p/xml/xmlelement.h"
#include "support/iconpicture.h"
#include "support/tempfile.h"
#include "support/textconvert.h"

namespace {

// A new item holding `text`, handed out with a count of 0.
HRESULT MakeTextItem(const CString& text, IUnknown* friendObject, ISharedItem** item) {
    if (!item) return E_POINTER;
    CComObject<CTextItem>* object = nullptr;
    HRESULT hr = CComObject<CTextItem>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->InternalAddRef();
    hr = object->SetText(text, friendObject);
    if (FAILED(hr)) {
        object->Release();  // the count reaches 0: the half-made item goes
        return hr;
    }
    object->InternalRelease();
    *item = object;
    return S_OK;
}

// The item's icon at one size, for the list entry; the icon is shared.
void SetImage(IContentItem* entry, HRESULT (STDMETHODCALLTYPE IContentItem::*set)(IPicture*), int size) {
    CComPtr<IPicture> picture;
    picture.Attach(LoadIconPicture(IDI_TEXT, size, size, LR_SHARED));
    if (picture) (entry->*set)(picture);
}

}  // namespace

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
    ShowText();
    return S_OK;
}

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
    SetImage(entry, &IContentItem::SetSmallImage, 16);
    SetImage(entry, &IContentItem::SetLargeImage, 32);
}

// *** ISharedItem methods ***

STDMETHODIMP CTextItem::Describe(IUnknown* /*friendObject*/, p2p::XmlElement** element, bool* needsTunnel) {
    if (!element || !needsTunnel) return E_POINTER;
    *element = nullptr;
    try {
        auto description = std::make_unique<p2p::XmlElement>(QN_TEXT);
        description->AddText(ToUtf8(m_strText));
        *element = description.release();
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *needsTunnel = false;
    return S_OK;
}

STDMETHODIMP CTextItem::Send(IUnknown* friendObject, p2p::XmlElement* /*element*/, p2p::StreamInterface* /*stream*/) {
    ShowSentTo(friendObject);  // the text went with its description: nothing follows
    return S_OK;
}

STDMETHODIMP CTextItem::UpdateFromView(IUnknown* view) {
    if (!view) return E_INVALIDARG;
    CComPtr<IDetailsView> details;
    if (FAILED(view->QueryInterface(IID_IDetailsView, reinterpret_cast<void**>(&details)))) return E_INVALIDARG;
    try {
        m_strText = details->GetText();
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// *** IContentItemCallbacks methods ***

STDMETHODIMP CTextItem::Open() {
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

void CTextItem::OnContentCommand(UINT offset, const CMINVOKECOMMANDINFO& /*info*/) {
    if (offset == CMD_COPY) CopyTextToClipboard(m_strText);
}

// *** The kind's links of the factory chains ***

HRESULT CreateTextItemFromData(IDataObject* data, bool /*quiet*/, ISharedItem** item) {
    if (!data || !item) return E_POINTER;
    CString text;
    HRESULT hr = ReadDataText(data, text);
    if (FAILED(hr)) return hr;
    return MakeTextItem(text, nullptr, item);
}

HRESULT CreateTextItemFromXml(IUnknown* friendObject, const p2p::XmlElement* element,
                              p2p::StreamInterface* /*stream*/, ISharedItem** item) {
    if (!element || element->Name() != QN_TEXT) return E_INVALIDARG;
    try {
        return MakeTextItem(ToCrLf(element->BodyText()), friendObject, item);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
