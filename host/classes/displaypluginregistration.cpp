#include "host/classes/displaypluginregistration.h"

#include "host/classes/componentregistration.h"
#include "host/pluginrecord.h"

void CDisplayPluginRegistration::SetOwner(CComponentRegistration* owner) noexcept {
    m_spOwnerHold = owner;
    m_pOwner = owner;
}

STDMETHODIMP CDisplayPluginRegistration::Register(BSTR clsid, int value) {
    if (!m_pOwner) return E_UNEXPECTED;
    if (value != -1 && value != 0) return E_INVALIDARG;
    try {
        CString canonical;
        HRESULT hr = CPluginRecord::CanonicalClsid(clsid, SysStringLen(clsid), canonical);
        if (FAILED(hr)) return hr;
        return m_pOwner->MarkDisplayPlugin(canonical, value == -1);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
