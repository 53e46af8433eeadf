/*
 * Serves stored bytes as global memory: GetData lets QueryGetData judge the request, then fills a
 * new block that the caller has to free.
 */
#include "tests/items/testdata.h"

#include <cstring>

CComPtr<IDataObject> CTestData::Make(CTestData** data) {
    CComObject<CTestData>* object = nullptr;
    if (FAILED(CComObject<CTestData>::CreateInstance(&object))) return nullptr;
    if (data) *data = object;
    return CComPtr<IDataObject>(object);
}

void CTestData::OfferUnicode(const std::wstring& text) {
    // The NUL is part of the block: "ab" gives (2 + 1) * 2 = 6 bytes.
    Offer(CF_UNICODETEXT, std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t)));
}

STDMETHODIMP CTestData::QueryGetData(FORMATETC* format) {
    if (!format) return E_POINTER;
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return m_formats.count(format->cfFormat) ? S_OK : DV_E_FORMATETC;
}

STDMETHODIMP CTestData::GetData(FORMATETC* format, STGMEDIUM* medium) {
    // Counted before any check, so refused requests count as well.
    ++m_requests;
    if (!format || !medium) return E_POINTER;
    HRESULT hr = QueryGetData(format);
    if (FAILED(hr)) return hr;
    const std::string& bytes = m_formats[format->cfFormat];
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block) return E_OUTOFMEMORY;
    // A movable block of size zero has no memory to lock, so an empty format skips the copy.
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;
    return S_OK;
}
