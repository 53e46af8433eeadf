#include "host/classes/panelhelper.h"

#include <algorithm>
#include <utility>

#include "host/classes/hoststrings.h"

namespace {

HRESULT IdentityOf(IUnknown* object, CComPtr<IUnknown>& identity) noexcept {
    if (!object) return E_INVALIDARG;
    return object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
}

}  // namespace

std::vector<CComPtr<IUnknown>>::iterator CPanelHelper::Find(IUnknown* identity) noexcept {
    return std::find_if(m_items.begin(), m_items.end(),
                        [identity](const CComPtr<IUnknown>& listed) { return listed.p == identity; });
}

// *** IPanelHelper methods ***

STDMETHODIMP CPanelHelper::SetTitle(BSTR title) {
    try {
        m_title = FromBstr(title);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    Changed(HOST_CHANGE_TITLE);
    return S_OK;
}

STDMETHODIMP CPanelHelper::SetOptions(int first, int second) {
    m_options[0] = first;
    m_options[1] = second;
    Changed(HOST_CHANGE_OPTIONS);
    return S_OK;
}

STDMETHODIMP CPanelHelper::SetIcons(IPicture* smallIcon, IPicture* largeIcon) {
    CComPtr<IPicture> previousSmall = std::move(m_spSmallIcon);
    CComPtr<IPicture> previousLarge = std::move(m_spLargeIcon);
    m_spSmallIcon = smallIcon;
    m_spLargeIcon = largeIcon;
    Changed(HOST_CHANGE_ICONS);
    return S_OK;
}

STDMETHODIMP CPanelHelper::SetAboutText(BSTR text) {
    try {
        m_aboutText = FromBstr(text);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    Changed(HOST_CHANGE_ABOUT);
    return S_OK;
}

STDMETHODIMP CPanelHelper::AddItem(IUnknown* item, int flags) {
    CComPtr<IUnknown> identity;
    HRESULT hr = IdentityOf(item, identity);
    if (FAILED(hr)) return hr;
    try {
        auto listed = Find(identity);
        if (listed != m_items.end()) m_items.erase(listed);  // the list keeps its other reference
        if (flags & HOST_ADDITEM_TOP)
            m_items.insert(m_items.begin(), identity);
        else
            m_items.push_back(identity);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    Changed(HOST_CHANGE_ITEMS);
    return S_OK;
}

STDMETHODIMP CPanelHelper::RemoveItem(IUnknown* item) {
    CComPtr<IUnknown> identity;
    HRESULT hr = IdentityOf(item, identity);
    if (FAILED(hr)) return hr;
    auto listed = Find(identity);
    if (listed == m_items.end()) return S_FALSE;
    CComPtr<IUnknown> removed = std::move(*listed);
    m_items.erase(listed);
    identity.Release();
    Changed(HOST_CHANGE_ITEMS);
    return S_OK;  // `removed` goes last, with the list already without it
}

STDMETHODIMP CPanelHelper::RemoveAllItems() {
    std::vector<CComPtr<IUnknown>> removed;
    removed.swap(m_items);
    if (!removed.empty()) Changed(HOST_CHANGE_ITEMS);
    return S_OK;
}

STDMETHODIMP CPanelHelper::GetItems(VARIANT* items) {
    if (!items) return E_POINTER;
    VariantInit(items);
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(m_items.size()));
    if (!array) return E_OUTOFMEMORY;
    VARIANT* elements = nullptr;
    HRESULT hr = SafeArrayAccessData(array, reinterpret_cast<void**>(&elements));
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        V_VT(&elements[i]) = VT_UNKNOWN;
        V_UNKNOWN(&elements[i]) = m_items[i];
        m_items[i]->AddRef();
    }
    SafeArrayUnaccessData(array);
    V_VT(items) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(items) = array;
    return S_OK;
}

// *** IHostPanelState methods ***

STDMETHODIMP CPanelHelper::GetTitle(BSTR* title) {
    return ToBstr(m_title, title);
}

STDMETHODIMP CPanelHelper::GetAboutText(BSTR* text) {
    return ToBstr(m_aboutText, text);
}

STDMETHODIMP CPanelHelper::GetOptions(int* first, int* second) {
    if (!first || !second) return E_POINTER;
    *first = m_options[0];
    *second = m_options[1];
    return S_OK;
}

STDMETHODIMP CPanelHelper::GetIcons(IPicture** smallIcon, IPicture** largeIcon) {
    if (!smallIcon || !largeIcon) return E_POINTER;
    m_spSmallIcon.CopyTo(smallIcon);
    m_spLargeIcon.CopyTo(largeIcon);
    return S_OK;
}

STDMETHODIMP CPanelHelper::GetItemCount(int* count) {
    if (!count) return E_POINTER;
    *count = static_cast<int>(m_items.size());
    return S_OK;
}

STDMETHODIMP CPanelHelper::GetItem(int index, IUnknown** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return E_INVALIDARG;
    return m_items[static_cast<size_t>(index)].CopyTo(item);
}

STDMETHODIMP CPanelHelper::GetChangeCount(ULONG* count) {
    return m_notifier.GetChangeCount(count);
}

STDMETHODIMP CPanelHelper::SetChangeSink(IHostChangeSink* sink) {
    return m_notifier.SetChangeSink(sink);
}
