// Dromlet.dll as the tests load it: by the path in DROMLET_DLL (set by
// CTest), with its exports looked up by name.
#pragma once

#include <windows.h>

#include <string>

class CDromletDll {
public:
    CDromletDll();
    ~CDromletDll();
    CDromletDll(const CDromletDll&) = delete;
    CDromletDll& operator=(const CDromletDll&) = delete;

    bool IsLoaded() const { return m_module != nullptr; }
    // The full path the DLL was loaded from, as it names itself.
    std::wstring Path() const;

    HRESULT CanUnloadNow() const;
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const;
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;

    // The path in DROMLET_DLL, empty when it is not set.
    static std::wstring ConfiguredPath();

private:
    FARPROC Export(const char* name) const;

    HMODULE m_module = nullptr;
};
