// The class library's exception: an HRESULT thrown where an operation has no
// way to answer one (string allocation, formatting).
#pragma once

#include <windows.h>

class CAtlException {
public:
    explicit CAtlException(HRESULT hr) noexcept : m_hr(hr) {}
    operator HRESULT() const noexcept { return m_hr; }

    HRESULT m_hr;
};

[[noreturn]] inline void AtlThrow(HRESULT hr) { throw CAtlException(hr); }
