// BSTRs in and out of the host classes: a NULL BSTR is the empty string,
// and every string handed out is a real one that the caller frees.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "classlib/atlstring.h"

inline CString FromBstr(BSTR text) {
    return CString(text, static_cast<int>(SysStringLen(text)));
}

// E_POINTER for a NULL out pointer, E_OUTOFMEMORY when no copy can be made.
inline HRESULT ToBstr(const CString& text, BSTR* out) noexcept {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
    return *out ? S_OK : E_OUTOFMEMORY;
}
