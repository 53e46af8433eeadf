// CString: the class library's wide (UTF-16) string. A value type on top of
// std::wstring; every allocation failure raises CAtlException(E_OUTOFMEMORY).
// Texts come from the string table of the resource instance (basemodule.h),
// and FormatMessage expands the numbered inserts of the Windows
// FormatMessage function: "%1" a wide string, "%1!u!" an unsigned number,
// "%1!c!" one wide character, "%%" a percent sign.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

class CString {
public:
    CString() = default;
    CString(PCWSTR text);              // NULL gives an empty string
    CString(PCWSTR text, int length);  // exactly `length` characters, NULs included
    CString(wchar_t ch, int repeat = 1);
    CString(const CString& other);
    CString(CString&& other) noexcept = default;
    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept = default;
    CString& operator=(PCWSTR text);

    int GetLength() const noexcept { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const noexcept { return m_text.empty(); }
    void Empty() noexcept { m_text.clear(); }
    PCWSTR GetString() const noexcept { return m_text.c_str(); }
    operator PCWSTR() const noexcept { return m_text.c_str(); }
    wchar_t GetAt(int index) const { return m_text.at(static_cast<size_t>(index)); }

    CString& operator+=(PCWSTR text);
    CString& operator+=(const CString& text);
    CString& operator+=(wchar_t ch);
    void Append(PCWSTR text, int length);

    // A writable buffer of at least `minLength` characters (plus the NUL);
    // ReleaseBuffer sets the length, -1 meaning up to the first NUL.
    PWSTR GetBuffer(int minLength);
    PWSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    // String-table entry `id` copied whole; FALSE, with the string left
    // empty, when the entry is missing or has length 0.
    BOOL LoadString(UINT id);
    BOOL LoadString(HINSTANCE instance, UINT id);

    // Formats string-table entry `id`. A missing or empty entry raises
    // E_INVALIDARG, a formatting failure E_OUTOFMEMORY. Each insert is a
    // wide string (PCWSTR, BSTR, CString), an integer or a wchar_t; the
    // numbers in the text refer to the inserts' positions.
    template <typename... Inserts>
    void FormatMessage(UINT id, const Inserts&... inserts);
    template <typename... Inserts>
    void FormatMessage(PCWSTR format, const Inserts&... inserts);

    // A BSTR copy that the caller frees; raises E_OUTOFMEMORY.
    BSTR AllocSysString() const;

    friend bool operator==(const CString& a, const CString& b) noexcept { return a.m_text == b.m_text; }
    friend bool operator!=(const CString& a, const CString& b) noexcept { return a.m_text != b.m_text; }
    friend bool operator<(const CString& a, const CString& b) noexcept { return a.m_text < b.m_text; }
    friend CString operator+(const CString& a, const CString& b);

private:
    void FormatFromId(UINT id, const DWORD_PTR* inserts);
    void FormatFromText(PCWSTR format, const DWORD_PTR* inserts);

    std::wstring m_text;
};

// The slot that FormatMessageW reads for each kind of insert.
namespace atl_format {
inline DWORD_PTR Insert(PCWSTR text) noexcept { return reinterpret_cast<DWORD_PTR>(text ? text : L""); }
inline DWORD_PTR Insert(const CString& text) noexcept { return reinterpret_cast<DWORD_PTR>(text.GetString()); }
inline DWORD_PTR Insert(wchar_t ch) noexcept { return ch; }
inline DWORD_PTR Insert(unsigned int value) noexcept { return value; }
inline DWORD_PTR Insert(unsigned long value) noexcept { return value; }
inline DWORD_PTR Insert(int value) noexcept { return static_cast<DWORD_PTR>(value); }
inline DWORD_PTR Insert(long value) noexcept { return static_cast<DWORD_PTR>(value); }
}  // namespace atl_format

template <typename... Inserts>
void CString::FormatMessage(UINT id, const Inserts&... inserts) {
    const DWORD_PTR slots[] = {atl_format::Insert(inserts)..., 0};
    FormatFromId(id, slots);
}

template <typename... Inserts>
void CString::FormatMessage(PCWSTR format, const Inserts&... inserts) {
    const DWORD_PTR slots[] = {atl_format::Insert(inserts)..., 0};
    FormatFromText(format, slots);
}
