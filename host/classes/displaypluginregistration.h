// CDisplayPluginRegistration: what ComponentRegistration's GetRegistration
// hands out for DISPLAY_PLUGIN_REGISTRATION. Its IUnknown is the
// IDisplayPluginRegistration table itself, as the caller uses the returned
// pointer without a query. It keeps its ComponentRegistration alive and
// marks the records collected there.
#pragma once

#include <windows.h>

#include "classlib/commap.h"
#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"
#include "module/hostinterfaces.h"

class CComponentRegistration;

class CDisplayPluginRegistration : public CComObjectRoot, public IDisplayPluginRegistration {
public:
    BEGIN_COM_MAP(CDisplayPluginRegistration)
        COM_INTERFACE_ENTRY_IID(IID_IUnknown, IDisplayPluginRegistration)
    END_COM_MAP()

    // owner: the registration whose records this object marks; held.
    void SetOwner(CComponentRegistration* owner) noexcept;

    // *** IDisplayPluginRegistration methods ***
    // value -1 (true) marks the component as a display plug-in, 0 takes
    // the mark back; E_INVALIDARG for any other value, a CLSID not in
    // registry form or one that RegisterComponent has not collected.
    STDMETHOD(Register)(BSTR clsid, int value) override;

private:
    CComPtr<IComponentRegistration> m_spOwnerHold;
    CComponentRegistration* m_pOwner = nullptr;
};
