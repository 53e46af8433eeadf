// What the two inline kinds (text and URL, textitem.h and urlitem.h)
// share: an item whose whole content is one text, which travels as the
// body of its description element and comes back from the details view
// the user edited.
#pragma once

#include "classlib/atlstring.h"
#include "classlib/comobject.h"
#include "items/shareditem.h"
#include "module/hostinterfaces.h"
#include "p2p/xml/qname.h"

// A new item of kind T set up by `setUp` (content, friendObject), handed
// out with a count of 0 as the factory chains expect; a failed set-up
// destroys the half-made item and answers its failure.
template <class T>
HRESULT MakeInlineItem(HRESULT (T::*setUp)(const CString&, IUnknown*), const CString& content,
                       IUnknown* friendObject, ISharedItem** item) {
    if (!item) return E_POINTER;
    CComObject<T>* object = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->InternalAddRef();
    hr = (object->*setUp)(content, friendObject);
    if (FAILED(hr)) {
        object->Release();  // the count reaches 0: the half-made item goes
        return hr;
    }
    object->InternalRelease();
    *item = object;
    return S_OK;
}

// A new element `name` with the content as UTF-8 body text (none for an
// empty content), for the caller to own; needsTunnel false.
HRESULT DescribeInlineContent(const p2p::QName& name, const CString& content, p2p::XmlElement** element,
                              bool* needsTunnel);

// The text now in an edit-based details view (IDetailsView); E_INVALIDARG
// for no view or a view of another kind, content untouched then.
HRESULT ContentFromDetailsView(IUnknown* view, CString& content);

// The list entry's small (16 x 16) and large (32 x 32) image: icon group
// `iconId`, shared, so the pictures never destroy it.
void ShowItemIcons(IContentItem* entry, WORD iconId);
