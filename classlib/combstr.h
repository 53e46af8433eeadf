// CComBSTR: owns one BSTR. A failed allocation of a non-NULL text raises
// CAtlException(E_OUTOFMEMORY); a NULL BSTR is the empty string.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

class CComBSTR {
public:
    CComBSTR() noexcept = default;
    CComBSTR(PCWSTR text);
    CComBSTR(int length, PCWSTR text);  // `length` characters; NULL text gives that many NULs
    CComBSTR(const CComBSTR& other);
    CComBSTR(CComBSTR&& other) noexcept : m_str(other.Detach()) {}
    ~CComBSTR() { Empty(); }
    CComBSTR& operator=(const CComBSTR& other);
    CComBSTR& operator=(CComBSTR&& other) noexcept;
    CComBSTR& operator=(PCWSTR text);

    operator BSTR() const noexcept { return m_str; }
    BSTR* operator&() noexcept {
        Empty();
        return &m_str;
    }
    bool operator!() const noexcept { return m_str == nullptr; }
    unsigned int Length() const noexcept { return SysStringLen(m_str); }

    void Attach(BSTR other) noexcept;
    BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }
    void Empty() noexcept;
    // A copy for the caller to free; NULL when this holds none or memory is short.
    BSTR Copy() const noexcept;
    HRESULT CopyTo(BSTR* out) const noexcept;
    HRESULT Append(PCWSTR text, int length);

    BSTR m_str = nullptr;
};
