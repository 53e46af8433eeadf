#include "classlib/comvariant.h"

CComVariant::CComVariant(const VARIANT& source) noexcept {
    VariantInit(this);
    Copy(&source);
}

CComVariant::CComVariant(const CComVariant& source) noexcept : CComVariant(static_cast<const VARIANT&>(source)) {}

CComVariant::CComVariant(PCWSTR text) noexcept {
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = nullptr;
    if (text && !(bstrVal = SysAllocString(text))) SetError(E_OUTOFMEMORY);
}

CComVariant::CComVariant(IUnknown* object) noexcept {
    VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = object;
    if (object) object->AddRef();
}

CComVariant::CComVariant(IDispatch* object) noexcept {
    VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = object;
    if (object) object->AddRef();
}

CComVariant::CComVariant(bool value) noexcept {
    VariantInit(this);
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

CComVariant::CComVariant(int value) noexcept : CComVariant(static_cast<long>(value)) {}

CComVariant::CComVariant(long value) noexcept {
    VariantInit(this);
    vt = VT_I4;
    lVal = value;
}

CComVariant::CComVariant(unsigned long value) noexcept {
    VariantInit(this);
    vt = VT_UI4;
    ulVal = value;
}

CComVariant::CComVariant(double value) noexcept {
    VariantInit(this);
    vt = VT_R8;
    dblVal = value;
}

CComVariant& CComVariant::operator=(const VARIANT& source) noexcept {
    if (&source != this) Copy(&source);
    return *this;
}

CComVariant& CComVariant::operator=(const CComVariant& source) noexcept {
    return *this = static_cast<const VARIANT&>(source);
}

HRESULT CComVariant::Copy(const VARIANT* source) noexcept {
    if (!source) return E_POINTER;
    HRESULT hr = VariantCopy(this, const_cast<VARIANT*>(source));
    if (FAILED(hr)) SetError(hr);
    return hr;
}

HRESULT CComVariant::Attach(VARIANT* source) noexcept {
    if (!source) return E_INVALIDARG;
    if (source == this) return S_OK;
    HRESULT hr = Clear();
    if (FAILED(hr)) return hr;
    *static_cast<VARIANT*>(this) = *source;
    source->vt = VT_EMPTY;
    return S_OK;
}

HRESULT CComVariant::Detach(VARIANT* target) noexcept {
    if (!target) return E_POINTER;
    if (target == this) return S_OK;
    HRESULT hr = VariantClear(target);
    if (FAILED(hr)) return hr;
    *target = *static_cast<VARIANT*>(this);
    vt = VT_EMPTY;
    return S_OK;
}

HRESULT CComVariant::ChangeType(VARTYPE type, const VARIANT* source) noexcept {
    VARIANT* from = const_cast<VARIANT*>(source ? source : this);
    return VariantChangeType(this, from, 0, type);
}

void CComVariant::SetError(HRESULT hr) noexcept {
    VariantClear(this);
    vt = VT_ERROR;
    scode = hr;
}
