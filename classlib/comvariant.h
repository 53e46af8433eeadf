// CComVariant: a VARIANT that clears itself. A copy that fails leaves the
// variant as VT_ERROR holding the failure, so it is never half made.
#pragma once

#include <windows.h>
#include <oleauto.h>

class CComVariant : public VARIANT {
public:
    CComVariant() noexcept { VariantInit(this); }
    CComVariant(const VARIANT& source) noexcept;
    CComVariant(const CComVariant& source) noexcept;
    CComVariant(PCWSTR text) noexcept;        // VT_BSTR (NULL text: a NULL BSTR)
    CComVariant(IUnknown* object) noexcept;   // VT_UNKNOWN with one reference
    CComVariant(IDispatch* object) noexcept;  // VT_DISPATCH with one reference
    CComVariant(bool value) noexcept;         // VT_BOOL
    CComVariant(int value) noexcept;          // VT_I4
    CComVariant(long value) noexcept;         // VT_I4
    CComVariant(unsigned long value) noexcept;  // VT_UI4
    CComVariant(double value) noexcept;       // VT_R8
    ~CComVariant() { Clear(); }

    CComVariant& operator=(const VARIANT& source) noexcept;
    CComVariant& operator=(const CComVariant& source) noexcept;

    HRESULT Clear() noexcept { return VariantClear(this); }
    HRESULT Copy(const VARIANT* source) noexcept;
    // Takes over `source` and leaves it VT_EMPTY.
    HRESULT Attach(VARIANT* source) noexcept;
    // Hands the value to `target` (cleared first) and leaves this VT_EMPTY.
    HRESULT Detach(VARIANT* target) noexcept;
    HRESULT ChangeType(VARTYPE type, const VARIANT* source = nullptr) noexcept;

private:
    void SetError(HRESULT hr) noexcept;
};
