#include "host/program/hostdataobject.h"

#include <shlobj.h>

#include <cstring>

CHostDataObject::~CHostDataObject() {
    for (Format& f : m_formats) GlobalFree(f.data);
}

HRESULT CHostDataObject::Make(IDataObject** out, CComObject<CHostDataObject>** object) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = CComObject<CHostDataObject>::CreateInstance(object);
    if (FAILED(hr)) return hr;
    (*object)->AddRef();
    *out = *object;
    return S_OK;
}

HRESULT CHostDataObject::Add(CLIPFORMAT format, const void* bytes, size_t size) {
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
    if (!data) return E_OUTOFMEMORY;
    void* p = GlobalLock(data);
    if (size) memcpy(p, bytes, size);
    GlobalUnlock(data);
    try {
        m_formats.push_back({format, data});
    } catch (...) {
        GlobalFree(data);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CHostDataObject::CreateText(const std::wstring& text, IDataObject** out) {
    CComObject<CHostDataObject>* object = nullptr;
    HRESULT hr = Make(out, &object);
    if (FAILED(hr)) return hr;
    hr = object->Add(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    if (SUCCEEDED(hr)) {
        const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string ansi(size > 0 ? size : 1, '\0');
        if (size > 0) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &ansi[0], size, nullptr, nullptr);
        hr = object->Add(CF_TEXT, ansi.data(), ansi.size());
    }
    if (FAILED(hr)) {
        (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

HRESULT CHostDataObject::CreateFileDrop(const std::wstring& path, IDataObject** out) {
    CComObject<CHostDataObject>* object = nullptr;
    HRESULT hr = Make(out, &object);
    if (FAILED(hr)) return hr;
    // DROPFILES, then the wide path, then the list's closing NUL.
    std::vector<BYTE> bytes(sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t), 0);
    auto* drop = reinterpret_cast<DROPFILES*>(bytes.data());
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    memcpy(bytes.data() + sizeof(DROPFILES), path.c_str(), path.size() * sizeof(wchar_t));
    hr = object->Add(CF_HDROP, bytes.data(), bytes.size());
    if (FAILED(hr)) {
        (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

HRESULT CHostDataObject::CreatePicture(const std::wstring& bitmapPath, IDataObject** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HANDLE file = ::CreateFileW(bitmapPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    LARGE_INTEGER size = {};
    std::vector<BYTE> bytes;
    HRESULT hr = S_OK;
    if (!GetFileSizeEx(file, &size)) {
        hr = HRESULT_FROM_WIN32(GetLastError());
    } else if (size.QuadPart < static_cast<LONGLONG>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) ||
               size.QuadPart > 256 * 1024 * 1024) {
        hr = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    } else {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
            hr = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    }
    CloseHandle(file);
    if (FAILED(hr)) return hr;
    const auto* header = reinterpret_cast<const BITMAPFILEHEADER*>(bytes.data());
    const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data() + sizeof(BITMAPFILEHEADER));
    if (header->bfType != 0x4D42 || info->biSize < sizeof(BITMAPINFOHEADER)) return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    CComObject<CHostDataObject>* object = nullptr;
    hr = Make(out, &object);
    if (FAILED(hr)) return hr;
    hr = object->Add(CF_DIB, bytes.data() + sizeof(BITMAPFILEHEADER), bytes.size() - sizeof(BITMAPFILEHEADER));
    if (FAILED(hr)) {
        (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

const CHostDataObject::Format* CHostDataObject::Find(const FORMATETC* format) const noexcept {
    if (!format || !(format->tymed & TYMED_HGLOBAL) || format->dwAspect != DVASPECT_CONTENT) return nullptr;
    for (const Format& f : m_formats)
        if (f.format == format->cfFormat) return &f;
    return nullptr;
}

// *** IDataObject methods ***

STDMETHODIMP CHostDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (!format || !medium) return E_POINTER;
    const Format* found = Find(format);
    if (!found) return DV_E_FORMATETC;
    const SIZE_T size = GlobalSize(found->data);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy) return E_OUTOFMEMORY;
    memcpy(GlobalLock(copy), GlobalLock(found->data), size);
    GlobalUnlock(found->data);
    GlobalUnlock(copy);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

STDMETHODIMP CHostDataObject::GetDataHere(FORMATETC* /*format*/, STGMEDIUM* /*medium*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CHostDataObject::QueryGetData(FORMATETC* format) {
    if (!format) return E_POINTER;
    return Find(format) ? S_OK : DV_E_FORMATETC;
}

STDMETHODIMP CHostDataObject::GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) {
    if (!in || !out) return E_POINTER;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

STDMETHODIMP CHostDataObject::SetData(FORMATETC* /*format*/, STGMEDIUM* /*medium*/, BOOL /*release*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CHostDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) {
    if (!formats) return E_POINTER;
    *formats = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> list;
    for (const Format& f : m_formats) list.push_back({f.format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    return SHCreateStdEnumFmtEtc(static_cast<UINT>(list.size()), list.data(), formats);
}

STDMETHODIMP CHostDataObject::DAdvise(FORMATETC* /*format*/, DWORD /*flags*/, IAdviseSink* /*sink*/,
                                      DWORD* /*connection*/) {
    return OLE_E_ADVISENOTSUPPORTED;
}

STDMETHODIMP CHostDataObject::DUnadvise(DWORD /*connection*/) {
    return OLE_E_ADVISENOTSUPPORTED;
}

STDMETHODIMP CHostDataObject::EnumDAdvise(IEnumSTATDATA** advise) {
    if (advise) *advise = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
}
