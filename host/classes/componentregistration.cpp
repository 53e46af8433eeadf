#include "host/classes/componentregistration.h"

#include <cwchar>

#include "classlib/comobject.h"
#include "classlib/comptr.h"
#include "host/classes/displaypluginregistration.h"

namespace {

// A BSTR as registry text: NULL is empty, a NUL inside is refused (the
// registry would cut the text there).
HRESULT TextOf(const VARIANT& value, CString& text) {
    if (V_VT(&value) != VT_BSTR) return E_INVALIDARG;
    const BSTR bstr = V_BSTR(&value);
    const UINT length = SysStringLen(bstr);
    if (length && wmemchr(bstr, L'\0', length)) return E_INVALIDARG;
    text = CString(bstr, static_cast<int>(length));
    return S_OK;
}

// The record's field for a value name, or NULL for a name the host ignores.
CString* FieldOf(CPluginRecord& record, const CString& name) {
    if (_wcsicmp(name, L"Title") == 0) return &record.m_title;
    if (_wcsicmp(name, L"Description") == 0) return &record.m_description;
    if (_wcsicmp(name, L"Icon") == 0) return &record.m_icon;
    return nullptr;
}

HRESULT ReadPairs(const VARIANT& values, CPluginRecord& record) {
    if (V_VT(&values) != (VT_ARRAY | VT_VARIANT)) return E_INVALIDARG;
    SAFEARRAY* array = V_ARRAY(&values);
    if (!array || SafeArrayGetDim(array) != 1) return E_INVALIDARG;
    LONG lower = 0;
    LONG upper = 0;
    HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
    if (FAILED(hr)) return hr;
    hr = SafeArrayGetUBound(array, 1, &upper);
    if (FAILED(hr)) return hr;
    const LONG count = upper - lower + 1;
    if (count < 0 || count % 2 != 0) return E_INVALIDARG;
    VARIANT* elements = nullptr;
    hr = SafeArrayAccessData(array, reinterpret_cast<void**>(&elements));
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count && SUCCEEDED(hr); i += 2) {
        CString name;
        CString text;
        hr = TextOf(elements[i], name);
        if (SUCCEEDED(hr) && name.IsEmpty()) hr = E_INVALIDARG;
        if (SUCCEEDED(hr)) hr = TextOf(elements[i + 1], text);
        if (SUCCEEDED(hr)) {
            record.m_values.push_back(name);
            record.m_values.push_back(text);
            if (CString* field = FieldOf(record, name)) *field = std::move(text);
        }
    }
    SafeArrayUnaccessData(array);
    return hr;
}

}  // namespace

CPluginRecord* CComponentRegistration::FindCollected(const CString& clsid) noexcept {
    for (CPluginRecord& record : m_collected)
        if (record.m_clsid == clsid) return &record;
    return nullptr;
}

HRESULT CComponentRegistration::MarkDisplayPlugin(const CString& clsid, bool display) noexcept {
    CPluginRecord* record = FindCollected(clsid);
    if (!record) return E_INVALIDARG;
    record->m_displayPlugin = display;
    return S_OK;
}

STDMETHODIMP CComponentRegistration::RegisterComponent(BSTR clsid, VARIANT values) {
    try {
        CPluginRecord record;
        HRESULT hr = CPluginRecord::CanonicalClsid(clsid, SysStringLen(clsid), record.m_clsid);
        if (FAILED(hr)) return hr;
        hr = ReadPairs(values, record);
        if (FAILED(hr)) return hr;
        if (CPluginRecord* collected = FindCollected(record.m_clsid))
            *collected = std::move(record);  // registered again: the later values count
        else
            m_collected.push_back(std::move(record));
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CComponentRegistration::GetRegistration(BSTR type, IUnknown** registration) {
    if (!registration) return E_POINTER;
    *registration = nullptr;
    if (!type || wcscmp(type, DISPLAY_PLUGIN_REGISTRATION) != 0 ||
        SysStringLen(type) != ARRAYSIZE(DISPLAY_PLUGIN_REGISTRATION) - 1)
        return E_INVALIDARG;
    CComObject<CDisplayPluginRegistration>* object = nullptr;
    HRESULT hr = CComObject<CDisplayPluginRegistration>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> held(object->GetUnknown());
    object->SetOwner(this);
    return held.CopyTo(registration);
}

STDMETHODIMP CComponentRegistration::Finish() {
    if (m_collected.empty()) return S_FALSE;
    // Written in order; a failure keeps the failed record and those after
    // it, so that a second Finish can try again.
    size_t written = 0;
    HRESULT hr = S_OK;
    for (; written < m_collected.size(); ++written) {
        hr = m_collected[written].Write();
        if (FAILED(hr)) break;
    }
    m_collected.erase(m_collected.begin(), m_collected.begin() + static_cast<ptrdiff_t>(written));
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CComponentRegistration::UnregisterComponent(BSTR clsid) {
    try {
        CString canonical;
        HRESULT hr = CPluginRecord::CanonicalClsid(clsid, SysStringLen(clsid), canonical);
        if (FAILED(hr)) return hr;
        for (auto it = m_collected.begin(); it != m_collected.end(); ++it) {
            if (it->m_clsid == canonical) {
                m_collected.erase(it);
                break;
            }
        }
        return CPluginRecord::Remove(canonical);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
