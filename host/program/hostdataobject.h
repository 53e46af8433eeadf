// CHostDataObject: the data the host puts on the clipboard or drops on the
// panel for a script: text, a file, a picture. Each format is held as one
// block of global memory and handed out on TYMED_HGLOBAL as a copy.
//
// Pictures go on the clipboard through OleSetClipboard with this object:
// a clipboard filled with SetClipboardData does not give CF_DIB back
// through OleGetClipboard everywhere, while one filled by a data object
// that offers it on TYMED_HGLOBAL does.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>
#include <vector>

#include "classlib/comobject.h"

class CHostDataObject : public CComObjectRoot, public IDataObject {
public:
    BEGIN_COM_MAP(CHostDataObject)
        COM_INTERFACE_ENTRY(IDataObject)
    END_COM_MAP()

    ~CHostDataObject();

    // New objects with one reference for the caller.
    // CF_UNICODETEXT and CF_TEXT (the thread's ANSI code page).
    static HRESULT CreateText(const std::wstring& text, IDataObject** out);
    // CF_HDROP naming one file.
    static HRESULT CreateFileDrop(const std::wstring& path, IDataObject** out);
    // CF_DIB from a bitmap file (.bmp): the file without its file header.
    static HRESULT CreatePicture(const std::wstring& bitmapPath, IDataObject** out);

    // *** IDataObject methods ***
    STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override;
    STDMETHOD(GetDataHere)(FORMATETC* format, STGMEDIUM* medium) override;
    STDMETHOD(QueryGetData)(FORMATETC* format) override;
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* in, FORMATETC* out) override;
    STDMETHOD(SetData)(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    STDMETHOD(EnumFormatEtc)(DWORD direction, IEnumFORMATETC** formats) override;
    STDMETHOD(DAdvise)(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
    STDMETHOD(DUnadvise)(DWORD connection) override;
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA** advise) override;

private:
    struct Format {
        CLIPFORMAT format;
        HGLOBAL data;
    };
    static HRESULT Make(IDataObject** out, CComObject<CHostDataObject>** object);
    // Takes the bytes as one format.
    HRESULT Add(CLIPFORMAT format, const void* bytes, size_t size);
    const Format* Find(const FORMATETC* format) const noexcept;

    std::vector<Format> m_formats;
};
