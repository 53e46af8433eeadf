#include "tests/items/dropdata.h"

#include <shlobj.h>

#include <cstring>

#include "classlib/comobject.h"

HGLOBAL MakeDropList(const std::vector<std::wstring>& names) {
    size_t chars = 1;  // the empty name that ends the list
    for (const std::wstring& name : names) chars += name.size() + 1;
    HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(WCHAR));
    if (!global) return nullptr;
    auto* header = static_cast<DROPFILES*>(GlobalLock(global));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* text = reinterpret_cast<WCHAR*>(header + 1);
    for (const std::wstring& name : names) {
        std::memcpy(text, name.c_str(), name.size() * sizeof(WCHAR));
        text += name.size() + 1;
    }
    GlobalUnlock(global);
    return global;
}

CComPtr<IDataObject> CDropData::Make(const std::vector<std::wstring>& names, CDropData** object) {
    CComObject<CDropData>* data = nullptr;
    if (FAILED(CComObject<CDropData>::CreateInstance(&data))) return nullptr;
    data->m_names = names;
    if (object) *object = data;
    return CComPtr<IDataObject>(data);
}

STDMETHODIMP CDropData::QueryGetData(FORMATETC* format) {
    if (!format) return E_POINTER;
    if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL) || m_names.empty()) return DV_E_FORMATETC;
    return S_OK;
}

STDMETHODIMP CDropData::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (!medium) return E_POINTER;
    *medium = {};
    HRESULT hr = QueryGetData(format);
    if (FAILED(hr)) return hr;
    medium->hGlobal = MakeDropList(m_names);
    if (!medium->hGlobal) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    ++m_handedOut;
    return S_OK;
}

STDMETHODIMP CDropData::GetCanonicalFormatEtc(FORMATETC* /*format*/, FORMATETC* out) {
    if (out) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}
