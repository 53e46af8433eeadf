// CComponentRegistration: the host's ComponentRegistration class, through
// which a component registers with the host. A registration is a small
// transaction: RegisterComponent collects a record, GetRegistration's
// display plug-in registration marks it, and Finish writes what was
// collected to the host's plug-in records (host/pluginrecord.h). Records
// collected but never finished are dropped with the object.
// UnregisterComponent removes a record at once.
#pragma once

#include <windows.h>

#include <vector>

#include "classlib/comcoclass.h"
#include "classlib/commap.h"
#include "classlib/comobjectroot.h"
#include "host/pluginrecord.h"
#include "module/hostinterfaces.h"

class CComponentRegistration : public CComObjectRoot,
                               public CComCoClass<CComponentRegistration, &CLSID_ComponentRegistration>,
                               public IComponentRegistration {
public:
    BEGIN_COM_MAP(CComponentRegistration)
        COM_INTERFACE_ENTRY(IComponentRegistration)
    END_COM_MAP()

    // Marks the collected record of `clsid` (registry form) as a display
    // plug-in or not: E_INVALIDARG when RegisterComponent did not collect it.
    HRESULT MarkDisplayPlugin(const CString& clsid, bool display) noexcept;

    // *** IComponentRegistration methods ***
    // E_INVALIDARG for a CLSID not in registry form, values that are not a
    // one-dimensional VT_ARRAY | VT_VARIANT of an even count, or a pair
    // whose name or value is not a BSTR (a NULL value BSTR is empty) or
    // holds a NUL. Names other than Title, Description and Icon are ignored.
    STDMETHOD(RegisterComponent)(BSTR clsid, VARIANT values) override;
    // Only DISPLAY_PLUGIN_REGISTRATION, else E_INVALIDARG.
    STDMETHOD(GetRegistration)(BSTR type, IUnknown** registration) override;
    // S_FALSE when nothing was collected.
    STDMETHOD(Finish)() override;
    // S_FALSE when the component had no record.
    STDMETHOD(UnregisterComponent)(BSTR clsid) override;

private:
    CPluginRecord* FindCollected(const CString& clsid) noexcept;

    std::vector<CPluginRecord> m_collected;
};
