#include "items/itemfactory.h"

#include <array>

#include "items/fileitem.h"
#include "items/imageitem.h"
#include "items/itemchain.h"
#include "items/textitem.h"
#include "items/urlitem.h"

namespace {

// In this order: a bitmap makes a picture even when text or files come
// with it, text that starts like an address makes a URL before it could
// make a text, and files come last. The kinds add themselves here.
constexpr std::array<ItemDataImporter, 4> kDataImporters{
    CreateImageItemFromData,
    CreateUrlItemFromData,
    CreateTextItemFromData,
    CreateFileItemFromData,
};

// The same order for received descriptions.
constexpr std::array<ItemXmlReader, 4> kXmlReaders{
    CreateImageItemFromXml,
    CreateUrlItemFromXml,
    CreateTextItemFromXml,
    CreateFileItemFromXml,
};

}  // namespace

HRESULT CreateItemFromData(IDataObject* data, bool quiet, ISharedItem** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!data) return E_INVALIDARG;
    return RunItemChain(kDataImporters, DV_E_FORMATETC, item, data, quiet);
}

HRESULT CreateItemFromXml(IUnknown* friendObject, const p2p::XmlElement* element, p2p::StreamInterface* stream,
                          ISharedItem** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!element) return E_INVALIDARG;
    return RunItemChain(kXmlReaders, E_INVALIDARG, item, friendObject, element, stream);
}
