/*
 * Moves an inline item's text into a description element and back out of an edited view, turning
 * exceptions on the way into HRESULTs, and puts icons on list entries.
 */
#include "items/inlineitem.h"

#include <memory>
#include <new>

#include "classlib/atlexception.h"
#include "classlib/comptr.h"
#include "items/detailsview.h"
#include "p2p/xml/xmlelement.h"
#include "support/iconpicture.h"
#include "support/textconvert.h"

namespace {

// `set` picks which of the entry's image slots is filled, so one routine serves both sizes.
void SetImage(IContentItem* entry, HRESULT (STDMETHODCALLTYPE IContentItem::*set)(IPicture*), WORD iconId,
              int size) {
    CComPtr<IPicture> picture;
    picture.Attach(LoadIconPicture(iconId, size, size, LR_SHARED));
    // A failed load leaves the entry's image alone, and the setter's result is dropped: icons
    // never fail the caller.
    if (picture) (entry->*set)(picture);
}

}  // namespace

HRESULT DescribeInlineContent(const p2p::QName& name, const CString& content, p2p::XmlElement** element,
                              bool* needsTunnel) {
    if (!element || !needsTunnel) return E_POINTER;
    *element = nullptr;
    try {
        // The unique_ptr owns the element until release(), so a throw from ToUtf8 or AddText
        // destroys it and *element stays null.
        auto description = std::make_unique<p2p::XmlElement>(name);
        if (!content.IsEmpty()) description->AddText(ToUtf8(content));
        *element = description.release();
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *needsTunnel = false;
    return S_OK;
}

HRESULT ContentFromDetailsView(IUnknown* view, CString& content) {
    if (!view) return E_INVALIDARG;
    CComPtr<IDetailsView> details;
    if (FAILED(view->QueryInterface(IID_IDetailsView, reinterpret_cast<void**>(&details)))) return E_INVALIDARG;
    try {
        // If GetText throws, content keeps its old text.
        content = details->GetText();
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void ShowItemIcons(IContentItem* entry, WORD iconId) {
    SetImage(entry, &IContentItem::SetSmallImage, iconId, 16);
    SetImage(entry, &IContentItem::SetLargeImage, iconId, 32);
}
