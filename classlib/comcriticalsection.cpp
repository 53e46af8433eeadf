#include "classlib/comcriticalsection.h"

HRESULT CComCriticalSection::Init() noexcept {
    if (m_bInitialized) return S_OK;
    if (!InitializeCriticalSectionEx(&m_sec, 0, 0)) {
        DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_OUTOFMEMORY;
    }
    m_bInitialized = true;
    return S_OK;
}

void CComCriticalSection::Term() noexcept {
    if (!m_bInitialized) return;
    DeleteCriticalSection(&m_sec);
    m_bInitialized = false;
}
