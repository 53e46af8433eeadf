#include "tests/resources/resourcebytes.h"

#include "tests/common/testpaths.h"

std::vector<BYTE> ResourceBytes(HMODULE module, PCWSTR type, UINT id) {
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!info) return {};
    HGLOBAL data = LoadResource(module, info);
    const BYTE* bytes = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
    if (!bytes) return {};
    return std::vector<BYTE>(bytes, bytes + SizeofResource(module, info));
}

void DromletDll::SetUp() {
    m_path = BuiltDllPath();
    ASSERT_FALSE(m_path.empty()) << "DROMLET_DLL is not set";
    m_dll = LoadLibraryExW(m_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, m_dll) << "cannot load " << std::string(m_path.begin(), m_path.end());
}

void DromletDll::TearDown() {
    if (m_dll) FreeLibrary(m_dll);
}
