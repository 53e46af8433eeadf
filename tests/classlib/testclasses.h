// COM classes that the class-library tests make and count, and the module
// of the test program that serves one of them.
#pragma once

#include <windows.h>
#include <oleidl.h>

#include "classlib/atlmodule.h"
#include "classlib/comcoclass.h"
#include "classlib/commap.h"
#include "classlib/comobjectroot.h"

// {6C1D0E1A-2B7F-4C3E-9A51-0B8E4D6F7A21}
inline constexpr CLSID CLSID_TestCounted = {0x6c1d0e1a, 0x2b7f, 0x4c3e, {0x9a, 0x51, 0x0b, 0x8e, 0x4d, 0x6f, 0x7a, 0x21}};
// {6C1D0E1A-2B7F-4C3E-9A51-0B8E4D6F7A22}
inline constexpr CLSID CLSID_TestUnknown = {0x6c1d0e1a, 0x2b7f, 0x4c3e, {0x9a, 0x51, 0x0b, 0x8e, 0x4d, 0x6f, 0x7a, 0x22}};
// {6C1D0E1A-2B7F-4C3E-9A51-0B8E4D6F7A2F}
inline constexpr GUID LIBID_TestLib = {0x6c1d0e1a, 0x2b7f, 0x4c3e, {0x9a, 0x51, 0x0b, 0x8e, 0x4d, 0x6f, 0x7a, 0x2f}};

constexpr UINT IDR_TEST_COUNTED = 4242;

// A creatable class that counts how many of it were made and still live.
class CCounted : public CComObjectRoot, public CComCoClass<CCounted, &CLSID_TestCounted>, public IPersist {
public:
    static inline int s_constructed = 0;
    static inline int s_live = 0;

    CCounted() noexcept {
        ++s_constructed;
        ++s_live;
    }
    ~CCounted() { --s_live; }

    DECLARE_REGISTRY_RESOURCEID(IDR_TEST_COUNTED)

    BEGIN_COM_MAP(CCounted)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    // *** IPersist methods ***
    STDMETHOD(GetClassID)(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_TestCounted;
        return S_OK;
    }
};

// The test program's module: serves CCounted.
CAtlModule& TestModule();
