#include "classlib/atlstring.h"

#include <cwchar>
#include <memory>
#include <new>
#include <stdexcept>

#include "classlib/atlexception.h"
#include "classlib/basemodule.h"

namespace {

// Runs a change of the string, turning an allocation failure into the
// class library's exception.
template <typename Change>
void Guarded(Change&& change) {
    try {
        change();
    } catch (const std::bad_alloc&) {
        AtlThrow(E_OUTOFMEMORY);
    } catch (const std::length_error&) {
        AtlThrow(E_OUTOFMEMORY);
    }
}

// Finds entry `id` of the string table: block (id / 16) + 1 of type
// RT_STRING holds sixteen entries, each a 16-bit length and that many
// characters. Answers the entry's text and length, or NULL.
PCWSTR FindStringEntry(HINSTANCE instance, UINT id, int* length) {
    *length = 0;
    HRSRC info = FindResourceW(instance, MAKEINTRESOURCEW((id >> 4) + 1), RT_STRING);
    if (!info) return nullptr;
    HGLOBAL data = LoadResource(instance, info);
    DWORD size = SizeofResource(instance, info);
    auto entry = static_cast<const WCHAR*>(data ? LockResource(data) : nullptr);
    if (!entry) return nullptr;
    const WCHAR* end = entry + size / sizeof(WCHAR);
    for (UINT i = 0; i < (id & 15); ++i) {
        if (entry >= end) return nullptr;
        entry += 1 + *entry;
    }
    if (entry >= end || entry + 1 + *entry > end) return nullptr;
    *length = *entry;
    return entry + 1;
}

}  // namespace

CString::CString(PCWSTR text) {
    if (text) Guarded([&] { m_text = text; });
}

CString::CString(PCWSTR text, int length) {
    if (text && length > 0) Guarded([&] { m_text.assign(text, static_cast<size_t>(length)); });
}

CString::CString(wchar_t ch, int repeat) {
    if (repeat > 0) Guarded([&] { m_text.assign(static_cast<size_t>(repeat), ch); });
}

CString::CString(const CString& other) {
    Guarded([&] { m_text = other.m_text; });
}

CString& CString::operator=(const CString& other) {
    if (this != &other) Guarded([&] { m_text = other.m_text; });
    return *this;
}

CString& CString::operator=(PCWSTR text) {
    Guarded([&] { m_text = text ? text : L""; });
    return *this;
}

CString& CString::operator+=(PCWSTR text) {
    if (text) Guarded([&] { m_text += text; });
    return *this;
}

CString& CString::operator+=(const CString& text) {
    Guarded([&] { m_text += text.m_text; });
    return *this;
}

CString& CString::operator+=(wchar_t ch) {
    Guarded([&] { m_text += ch; });
    return *this;
}

void CString::Append(PCWSTR text, int length) {
    if (text && length > 0) Guarded([&] { m_text.append(text, static_cast<size_t>(length)); });
}

PWSTR CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) Guarded([&] { m_text.resize(static_cast<size_t>(minLength)); });
    return m_text.data();
}

PWSTR CString::GetBufferSetLength(int length) {
    Guarded([&] { m_text.resize(static_cast<size_t>(length < 0 ? 0 : length)); });
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength) {
    size_t length = newLength < 0 ? std::wcslen(m_text.c_str()) : static_cast<size_t>(newLength);
    if (length < m_text.size()) m_text.resize(length);
}

BOOL CString::LoadString(UINT id) {
    return LoadString(AtlBaseModule.GetResourceInstance(), id);
}

BOOL CString::LoadString(HINSTANCE instance, UINT id) {
    int length = 0;
    PCWSTR text = FindStringEntry(instance, id, &length);
    Empty();
    if (!text || length == 0) return FALSE;
    Append(text, length);
    return TRUE;
}

void CString::FormatFromId(UINT id, const DWORD_PTR* inserts) {
    CString format;
    if (!format.LoadString(id)) AtlThrow(E_INVALIDARG);
    FormatFromText(format, inserts);
}

void CString::FormatFromText(PCWSTR format, const DWORD_PTR* inserts) {
    PWSTR buffer = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
        format, 0, 0, reinterpret_cast<PWSTR>(&buffer), 0,
        reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
    if (length == 0) {
        LocalFree(buffer);
        AtlThrow(E_OUTOFMEMORY);
    }
    try {
        *this = CString(buffer, static_cast<int>(length));
    } catch (...) {
        LocalFree(buffer);
        throw;
    }
    LocalFree(buffer);
}

BSTR CString::AllocSysString() const {
    BSTR copy = SysAllocStringLen(m_text.data(), static_cast<UINT>(m_text.size()));
    if (!copy) AtlThrow(E_OUTOFMEMORY);
    return copy;
}

CString operator+(const CString& a, const CString& b) {
    CString sum(a);
    sum += b;
    return sum;
}
