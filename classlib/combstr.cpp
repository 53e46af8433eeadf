#include "classlib/combstr.h"

#include <memory>

#include "classlib/atlexception.h"

namespace {

BSTR AllocOrThrow(PCWSTR text, UINT length) {
    BSTR copy = SysAllocStringLen(text, length);
    if (!copy) AtlThrow(E_OUTOFMEMORY);
    return copy;
}

}  // namespace

CComBSTR::CComBSTR(PCWSTR text) {
    if (text) m_str = AllocOrThrow(text, static_cast<UINT>(lstrlenW(text)));
}

CComBSTR::CComBSTR(int length, PCWSTR text) {
    if (length >= 0) m_str = AllocOrThrow(text, static_cast<UINT>(length));
}

CComBSTR::CComBSTR(const CComBSTR& other) {
    if (other.m_str) m_str = AllocOrThrow(other.m_str, other.Length());
}

CComBSTR& CComBSTR::operator=(const CComBSTR& other) {
    if (this != std::addressof(other)) Attach(other.m_str ? AllocOrThrow(other.m_str, other.Length()) : nullptr);
    return *this;
}

CComBSTR& CComBSTR::operator=(CComBSTR&& other) noexcept {
    if (this != std::addressof(other)) Attach(other.Detach());
    return *this;
}

CComBSTR& CComBSTR::operator=(PCWSTR text) {
    Attach(text ? AllocOrThrow(text, static_cast<UINT>(lstrlenW(text))) : nullptr);
    return *this;
}

void CComBSTR::Attach(BSTR other) noexcept {
    if (other == m_str) return;
    Empty();
    m_str = other;
}

void CComBSTR::Empty() noexcept {
    SysFreeString(std::exchange(m_str, nullptr));
}

BSTR CComBSTR::Copy() const noexcept {
    return m_str ? SysAllocStringLen(m_str, Length()) : nullptr;
}

HRESULT CComBSTR::CopyTo(BSTR* out) const noexcept {
    if (!out) return E_POINTER;
    *out = Copy();
    return (m_str && !*out) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CComBSTR::Append(PCWSTR text, int length) {
    if (!text || length <= 0) return S_OK;
    UINT old = Length();
    BSTR joined = SysAllocStringLen(nullptr, old + static_cast<UINT>(length));
    if (!joined) return E_OUTOFMEMORY;
    if (old) CopyMemory(joined, m_str, old * sizeof(WCHAR));
    CopyMemory(joined + old, text, static_cast<UINT>(length) * sizeof(WCHAR));
    Attach(joined);
    return S_OK;
}
