// What the picture tests share: packed DIBs of a known pattern at any bit
// count, clipboard or drop data that offers one as CF_DIB, pictures read
// back pixel by pixel, and image items made the way the importer makes them.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/comobject.h"
#include "classlib/comptr.h"
#include "items/imageitem.h"

// The pattern's colours, 0x00RRGGBB; 1-bit DIBs use the first two.
inline constexpr uint32_t kPattern[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// The colour of the pattern at (x, y), counted from the picture's top.
uint32_t PatternAt(int x, int y, WORD bitCount);

struct DibSpec {
    WORD bitCount = 24;
    DWORD clrUsed = 0;
    DWORD compression = BI_RGB;
    LONG width = 7;
    LONG height = 3;  // negative: top-down
};

// A packed DIB holding the pattern: the header, the colour table (of
// clrUsed entries, or the full palette when 0 at 8 bits or less; an
// optimisation table of clrUsed entries above 8), the masks for
// BI_BITFIELDS (5-6-5 at 16 bits), and the rows.
std::string MakePackedDib(const DibSpec& spec);
// The same DIB's header bytes with their fields as given, and nothing else
// checked: for DIBs that are wrong on purpose.
BITMAPINFOHEADER HeaderOf(const DibSpec& spec);

// The pixels of a bitmap, top row first, 0x00RRGGBB; empty when it cannot
// be read.
std::vector<uint32_t> ReadPixels(HBITMAP bitmap, int* width = nullptr, int* height = nullptr);
// Whether two colours are the same within what 5-bit channels keep.
bool NearColour(uint32_t a, uint32_t b);

// Clipboard or drop data that offers `bytes` as CF_DIB on TYMED_HGLOBAL,
// a fresh block of exactly that size for every request, and other formats
// (DV_E_FORMATETC) only as its fields say.
class CTestDibData : public CComObjectRoot, public IDataObject {
public:
    BEGIN_COM_MAP(CTestDibData)
        COM_INTERFACE_ENTRY(IDataObject)
    END_COM_MAP()

    static CComPtr<IDataObject> Make(std::string bytes, CTestDibData** data = nullptr);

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

    std::string m_bytes;
    std::string m_text;       // offered as CF_TEXT too when not empty
    bool m_offersDib = true;  // false: no CF_DIB at all
};

// An image item made from `spec`'s DIB by the importer, with one
// reference for the caller; object, when given, gets the item itself.
CComPtr<ISharedItem> ImportImage(const DibSpec& spec, CComObject<CImageItem>** object = nullptr);
