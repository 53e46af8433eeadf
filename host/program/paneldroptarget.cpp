#include "host/program/paneldroptarget.h"

HRESULT CPanelDropTarget::Create(IDropTarget* plugin, IDropTarget** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    CComObject<CPanelDropTarget>* object = nullptr;
    HRESULT hr = CComObject<CPanelDropTarget>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->m_spPlugin = plugin;
    object->AddRef();
    *out = object;
    return S_OK;
}

// *** IDropTarget methods ***

STDMETHODIMP CPanelDropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    if (!m_spPlugin) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    return m_spPlugin->DragEnter(data, keys, point, effect);
}

STDMETHODIMP CPanelDropTarget::DragOver(DWORD keys, POINTL point, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    if (!m_spPlugin) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    return m_spPlugin->DragOver(keys, point, effect);
}

STDMETHODIMP CPanelDropTarget::DragLeave() {
    return m_spPlugin ? m_spPlugin->DragLeave() : S_OK;
}

STDMETHODIMP CPanelDropTarget::Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    if (!m_spPlugin) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    return m_spPlugin->Drop(data, keys, point, effect);
}
