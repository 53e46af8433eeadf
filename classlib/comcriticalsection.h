// A critical section whose set-up can fail and says so, instead of throwing
// or leaving a half-made lock behind.
#pragma once

#include <windows.h>

class CComCriticalSection {
public:
    CComCriticalSection() noexcept = default;
    CComCriticalSection(const CComCriticalSection&) = delete;
    CComCriticalSection& operator=(const CComCriticalSection&) = delete;
    ~CComCriticalSection() { Term(); }

    // S_OK, or the system's error; Lock and Unlock need a successful Init.
    HRESULT Init() noexcept;
    void Term() noexcept;
    void Lock() noexcept { EnterCriticalSection(&m_sec); }
    void Unlock() noexcept { LeaveCriticalSection(&m_sec); }

private:
    CRITICAL_SECTION m_sec = {};
    bool m_bInitialized = false;
};

// Holds a critical section for the lifetime of a scope.
class CComCritSecLock {
public:
    explicit CComCritSecLock(CComCriticalSection& section) noexcept : m_section(section) { m_section.Lock(); }
    CComCritSecLock(const CComCritSecLock&) = delete;
    CComCritSecLock& operator=(const CComCritSecLock&) = delete;
    ~CComCritSecLock() { m_section.Unlock(); }

private:
    CComCriticalSection& m_section;
};
