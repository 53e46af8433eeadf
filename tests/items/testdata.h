// Clipboard or drop data as the panel hands it to the importers: a data
// object of the tests' own that offers each format it was given as global
// memory, a fresh copy for every GetData, and answers DV_E_FORMATETC for
// any other format.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <map>
#include <string>

#include "classlib/comobject.h"
#include "classlib/comptr.h"

class CTestData : public CComObjectRoot, public IDataObject {
public:
    BEGIN_COM_MAP(CTestData)
        COM_INTERFACE_ENTRY(IDataObject)
    END_COM_MAP()

    // Data that offers nothing yet; the test adds formats through Offer.
    static CComPtr<IDataObject> Make(CTestData** data = nullptr);

    // `bytes` as the whole memory block of `format`.
    void Offer(CLIPFORMAT format, std::string bytes) { m_formats[format] = std::move(bytes); }
    // Text as CF_UNICODETEXT or as CF_TEXT (bytes as they stand), with its NUL.
    void OfferUnicode(const std::wstring& text);
    void OfferAnsi(const std::string& text) { Offer(CF_TEXT, text + '\0'); }

    // *** IDataObject methods ***
    STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override;
    STDMETHOD(GetDataHere)(FORMATETC* /*format*/, STGMEDIUM* /*medium*/) override { return E_NOTIMPL; }
    STDMETHOD(QueryGetData)(FORMATETC* format) override;
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* /*in*/, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(SetData)(FORMATETC* /*format*/, STGMEDIUM* /*medium*/, BOOL /*release*/) override { return E_NOTIMPL; }
    STDMETHOD(EnumFormatEtc)(DWORD /*direction*/, IEnumFORMATETC** formats) override {
        if (formats) *formats = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(DAdvise)(FORMATETC* /*format*/, DWORD /*flags*/, IAdviseSink* /*sink*/, DWORD* /*cookie*/) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    STDMETHOD(DUnadvise)(DWORD /*cookie*/) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA** advises) override {
        if (advises) *advises = nullptr;
        return OLE_E_ADVISENOTSUPPORTED;
    }

    int m_requests = 0;  // GetData calls

private:
    std::map<CLIPFORMAT, std::string> m_formats;
};
