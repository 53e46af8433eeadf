#include "classlib/comclassfactory.h"

STDMETHODIMP CComClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_pfnCreateInstance) return E_UNEXPECTED;
    return m_pfnCreateInstance(outer, iid, out);
}

STDMETHODIMP CComClassFactory::LockServer(BOOL lock) {
    if (lock)
        AtlModuleLock();
    else
        AtlModuleUnlock();
    return S_OK;
}
