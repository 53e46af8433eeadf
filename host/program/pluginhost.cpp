#include "host/program/pluginhost.h"

#include "classlib/combstr.h"

namespace {

std::wstring FromBstr(BSTR text) {
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

}  // namespace

HRESULT CPluginHost::Load(REFCLSID clsid) {
    if (m_spPlugin) return E_UNEXPECTED;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&m_spPlugin));
    if (SUCCEEDED(hr)) m_clsid = clsid;
    return hr;
}

HRESULT CPluginHost::Attach(IUnknown* site) {
    if (!m_spPlugin) return E_UNEXPECTED;
    CComPtr<IObjectWithSite> spWithSite;
    HRESULT hr = m_spPlugin->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&spWithSite));
    if (FAILED(hr)) return hr;
    // Marked first: a half-done attach still needs the detach's clean-up.
    m_attached = true;
    return spWithSite->SetSite(site);
}

void CPluginHost::Detach() noexcept {
    if (!m_spPlugin) return;
    if (m_attached) {
        CComPtr<IPanelHelper> spHelper;
        if (SUCCEEDED(GetPanelHelper(&spHelper))) spHelper->RemoveAllItems();
        CComPtr<IObjectWithSite> spWithSite;
        if (SUCCEEDED(m_spPlugin->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&spWithSite))))
            spWithSite->SetSite(nullptr);
        m_attached = false;
    }
    m_spPlugin.Release();
}

HRESULT CPluginHost::Notify(int code) {
    if (!m_spPlugin) return E_UNEXPECTED;
    CComPtr<IPluginEvents> spEvents;
    HRESULT hr = m_spPlugin->QueryInterface(IID_IPluginEvents, reinterpret_cast<void**>(&spEvents));
    if (FAILED(hr)) return hr;
    return spEvents->OnNotification(code);
}

HRESULT CPluginHost::GetPanelHelper(IPanelHelper** helper) const {
    if (!m_spPlugin) return E_UNEXPECTED;
    return m_spPlugin->QueryInterface(IID_IPanelHelper, reinterpret_cast<void**>(helper));
}

HRESULT CPluginHost::GetPanelState(IHostPanelState** state) const {
    if (!m_spPlugin) return E_UNEXPECTED;
    return m_spPlugin->QueryInterface(IID_IHostPanelState, reinterpret_cast<void**>(state));
}

int CPluginHost::GetItemCount() const {
    CComPtr<IHostPanelState> spState;
    int count = 0;
    if (FAILED(GetPanelState(&spState)) || FAILED(spState->GetItemCount(&count))) return 0;
    return count;
}

HRESULT CPluginHost::GetItem(int index, IUnknown** item) const {
    CComPtr<IHostPanelState> spState;
    HRESULT hr = GetPanelState(&spState);
    if (FAILED(hr)) return hr;
    return spState->GetItem(index, item);
}

int CPluginHost::FindItem(IUnknown* identity) const {
    if (!identity) return -1;
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        CComPtr<IUnknown> spItem;
        if (SUCCEEDED(GetItem(i, &spItem)) && spItem == identity) return i;
    }
    return -1;
}

HRESULT CPluginHost::GetItemText(IUnknown* item, CHostItemText& text) {
    if (!item) return E_POINTER;
    CComPtr<IContentItem> spContent;
    HRESULT hr = item->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&spContent));
    if (FAILED(hr)) return hr;
    CComPtr<IHostContentItemState> spState;
    hr = item->QueryInterface(IID_IHostContentItemState, reinterpret_cast<void**>(&spState));
    if (FAILED(hr)) return hr;
    CComBSTR heading, subtitle, status;
    hr = spContent->GetHeading(&heading);
    if (FAILED(hr)) return hr;
    hr = spState->GetSubtitle(&subtitle);
    if (FAILED(hr)) return hr;
    hr = spState->GetStatus(&status);
    if (FAILED(hr)) return hr;
    text.heading = FromBstr(heading);
    text.subtitle = FromBstr(subtitle);
    text.status = FromBstr(status);
    return S_OK;
}

HRESULT CPluginHost::GetItemBounds(IUnknown* item, RECT& bounds) {
    if (!item) return E_POINTER;
    CComPtr<IHostContentItemState> spState;
    HRESULT hr = item->QueryInterface(IID_IHostContentItemState, reinterpret_cast<void**>(&spState));
    if (FAILED(hr)) return hr;
    return spState->GetBounds(&bounds);
}

HRESULT CPluginHost::OpenItem(int index) {
    CComPtr<IUnknown> spItem;
    HRESULT hr = GetItem(index, &spItem);
    if (FAILED(hr)) return hr;
    CComPtr<IContentItemCallbacks> spCallbacks;
    if (FAILED(spItem->QueryInterface(IID_IContentItemCallbacks, reinterpret_cast<void**>(&spCallbacks))))
        return S_FALSE;
    hr = spCallbacks->Open();
    return hr == E_NOTIMPL ? S_FALSE : hr;
}

HRESULT CPluginHost::RemoveItem(int index) {
    CComPtr<IUnknown> spItem;
    HRESULT hr = GetItem(index, &spItem);
    if (FAILED(hr)) return hr;
    CComPtr<IContentItemCallbacks> spCallbacks;
    if (SUCCEEDED(spItem->QueryInterface(IID_IContentItemCallbacks, reinterpret_cast<void**>(&spCallbacks)))) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        hr = spCallbacks->OnRemoving(&cancel);
        // E_NOTIMPL leaves the decision to the host, which removes.
        if (SUCCEEDED(hr) && cancel != VARIANT_FALSE) return S_FALSE;
    }
    CComPtr<IPanelHelper> spHelper;
    hr = GetPanelHelper(&spHelper);
    if (FAILED(hr)) return hr;
    hr = spHelper->RemoveItem(spItem);
    if (FAILED(hr)) return hr;
    Notify(PLUGIN_NOTIFY_LAYOUT);
    return S_OK;
}

HRESULT CPluginHost::RemoveAll() {
    HRESULT result = S_OK;
    for (int i = GetItemCount() - 1; i >= 0; --i) {
        HRESULT hr = RemoveItem(i);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) result = S_FALSE;
    }
    return result;
}

HRESULT CPluginHost::GetPanelMenu(IContextMenu** menu) const {
    if (!m_spPlugin) return E_UNEXPECTED;
    return m_spPlugin->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(menu));
}

HRESULT CPluginHost::GetDropTarget(IDropTarget** target) const {
    if (!m_spPlugin) return E_UNEXPECTED;
    return m_spPlugin->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(target));
}
