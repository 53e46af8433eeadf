// A drop or paste as the panel hands it to the importers: a data object
// that offers CF_HDROP on TYMED_HGLOBAL with the given names, or no format
// at all.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>
#include <vector>

#include "classlib/commap.h"
#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"

class CDropData : public CComObjectRoot, public IDataObject {
public:
    BEGIN_COM_MAP(CDropData)
        COM_INTERFACE_ENTRY(IDataObject)
    END_COM_MAP()

    // A data object with one reference; without names it offers nothing.
    static CComPtr<IDataObject> Make(const std::vector<std::wstring>& names, CDropData** object = nullptr);

    // *** IDataObject methods ***
    STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override;
    STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHOD(QueryGetData)(FORMATETC* format) override;
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC*, FORMATETC* out) override;
    STDMETHOD(SetData)(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(EnumFormatEtc)(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHOD(DAdvise)(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHOD(DUnadvise)(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    std::vector<std::wstring> m_names;
    int m_handedOut = 0;  // media given by GetData
};

// A drop list (DROPFILES, wide names) in a new global block; NULL when the
// memory cannot be had.
HGLOBAL MakeDropList(const std::vector<std::wstring>& names);
