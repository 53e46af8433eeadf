// The root of every COM class of the library: a plain reference count for
// objects that live on one thread, and the construction and release hooks
// that CComObject calls.
#pragma once

#include <windows.h>

#include <climits>

#include "classlib/commap.h"

class CComObjectRoot {
public:
    // The count while an object is destroyed: far from 0 either way, so
    // references taken and dropped during the teardown never reach 0 again.
    static constexpr LONG kTeardownRefCount = -(LONG_MAX / 2);

    CComObjectRoot() noexcept = default;
    CComObjectRoot(const CComObjectRoot&) = delete;
    CComObjectRoot& operator=(const CComObjectRoot&) = delete;

    // Count only; the object's Release decides on destruction.
    ULONG InternalAddRef() noexcept { return static_cast<ULONG>(++m_dwRef); }
    ULONG InternalRelease() noexcept { return static_cast<ULONG>(--m_dwRef); }

    // Called after construction; a failure destroys the object again.
    HRESULT FinalConstruct() noexcept { return S_OK; }
    // Called first during destruction, while the object is still whole.
    void FinalRelease() noexcept {}

protected:
    LONG m_dwRef = 0;
};
