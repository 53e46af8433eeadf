// The standard class object: makes objects of one class through its
// creator, which decides about aggregation (CComCreator refuses it,
// CComPolyCreator takes it). The module keeps it from the first
// request until unload (as CComObjectCached); LockServer and every reference
// a client holds count as module locks.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "classlib/atlmodule.h"
#include "classlib/commap.h"
#include "classlib/comobjectroot.h"

class CComClassFactory : public CComObjectRoot, public IClassFactory {
public:
    BEGIN_COM_MAP(CComClassFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    void SetCreator(AtlCreatorFunc creator) noexcept { m_pfnCreateInstance = creator; }

    // *** IClassFactory methods ***
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override;
    STDMETHOD(LockServer)(BOOL lock) override;

private:
    AtlCreatorFunc m_pfnCreateInstance = nullptr;
};
