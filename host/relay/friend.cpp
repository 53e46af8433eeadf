#include "host/relay/friend.h"

#include "classlib/atlexception.h"

namespace {

HRESULT CopyOut(const CString& text, BSTR* out) noexcept {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT CFriend::Create(const CTalkFriendInfo& info, IFriend** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    CComObject<CFriend>* object = nullptr;
    HRESULT hr = CComObject<CFriend>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    CComPtr<IFriend> hold(object);
    try {
        object->m_info = info;
    } catch (const CAtlException& e) {
        return e.m_hr;
    }
    *out = hold.Detach();
    return S_OK;
}

STDMETHODIMP CFriend::GetDisplayName(BSTR* name) {
    return CopyOut(m_info.displayName, name);
}

STDMETHODIMP CFriend::GetAddress(BSTR* address) {
    return CopyOut(m_info.address, address);
}

STDMETHODIMP CFriend::IsShareable(VARIANT_BOOL* shareable) {
    if (!shareable) return E_POINTER;
    *shareable = m_info.shareable ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CFriend::GetImageIndex(int* image) {
    if (!image) return E_POINTER;
    *image = m_info.imageIndex;
    return S_OK;
}
