#include "tests/items/itemtest.h"

CComPtr<IFriend> CTestFriend::Make(PCWSTR name) {
    CComObject<CTestFriend>* person = nullptr;
    if (FAILED(CComObject<CTestFriend>::CreateInstance(&person))) return nullptr;
    person->m_name = name;
    person->m_hasName = name != nullptr;
    return CComPtr<IFriend>(person);
}

STDMETHODIMP CTestFriend::GetDisplayName(BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!m_hasName) return E_FAIL;
    *name = SysAllocString(m_name);
    return *name ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CTestFriend::GetAddress(BSTR* address) {
    if (!address) return E_POINTER;
    *address = SysAllocString(L"friend@example.com/sidebar");
    return *address ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CTestFriend::IsShareable(VARIANT_BOOL* shareable) {
    if (!shareable) return E_POINTER;
    *shareable = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CTestFriend::GetImageIndex(int* image) {
    if (!image) return E_POINTER;
    *image = 0;
    return S_OK;
}

HRESULT InvokeCommand(IUnknown* item, LPCSTR verb) {
    CComPtr<IContextMenu> menu;
    HRESULT hr = item->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu));
    if (FAILED(hr)) return hr;
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = verb;
    return menu->InvokeCommand(&info);
}

CComPtr<IItemContainer> CTestContainer::Make(CTestContainer** container) {
    CComObject<CTestContainer>* object = nullptr;
    if (FAILED(CComObject<CTestContainer>::CreateInstance(&object))) return nullptr;
    *container = object;
    return CComPtr<IItemContainer>(object);
}

void CTestContainer::List(IUnknown* item) {
    CComPtr<IUnknown> identity;
    item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    CComPtr<IObjectWithSite> withSite;
    if (SUCCEEDED(item->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite))))
        withSite->SetSite(static_cast<IItemContainer*>(this));
    m_listed.push_back(identity);
}

STDMETHODIMP_(void) CTestContainer::RemoveItem(IUnknown* item) {
    m_removed.push_back(item);
    for (auto it = m_listed.begin(); it != m_listed.end(); ++it) {
        if (it->p != item) continue;
        // The site goes with the entry, as the panel takes it back.
        CComPtr<IUnknown> gone = std::move(*it);
        m_listed.erase(it);
        return;
    }
}
