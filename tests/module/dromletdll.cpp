#include "tests/module/dromletdll.h"

#include <cstdlib>

namespace {
using NoArguments = HRESULT(STDAPICALLTYPE*)();
using GetClassObjectFunc = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
}  // namespace

std::wstring CDromletDll::ConfiguredPath() {
    const wchar_t* path = _wgetenv(L"DROMLET_DLL");
    return path ? std::wstring(path) : std::wstring();
}

CDromletDll::CDromletDll() {
    const std::wstring path = ConfiguredPath();
    if (!path.empty()) m_module = LoadLibraryW(path.c_str());
}

CDromletDll::~CDromletDll() {
    if (m_module) FreeLibrary(m_module);
}

std::wstring CDromletDll::Path() const {
    wchar_t path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameW(m_module, path, ARRAYSIZE(path));
    return std::wstring(path, length);
}

FARPROC CDromletDll::Export(const char* name) const {
    return m_module ? GetProcAddress(m_module, name) : nullptr;
}

HRESULT CDromletDll::CanUnloadNow() const {
    auto call = reinterpret_cast<NoArguments>(reinterpret_cast<void*>(Export("DllCanUnloadNow")));
    return call ? call() : E_NOTIMPL;
}

HRESULT CDromletDll::GetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
    auto call = reinterpret_cast<GetClassObjectFunc>(reinterpret_cast<void*>(Export("DllGetClassObject")));
    return call ? call(clsid, iid, out) : E_NOTIMPL;
}

HRESULT CDromletDll::RegisterServer() const {
    auto call = reinterpret_cast<NoArguments>(reinterpret_cast<void*>(Export("DllRegisterServer")));
    return call ? call() : E_NOTIMPL;
}

HRESULT CDromletDll::UnregisterServer() const {
    auto call = reinterpret_cast<NoArguments>(reinterpret_cast<void*>(Export("DllUnregisterServer")));
    return call ? call() : E_NOTIMPL;
}
