// What the resource tests share: a resource's raw bytes, from the test
// program or from Dromlet.dll loaded as data.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The test program links the same resources as Dromlet.dll, so most tests
// read them from here.
inline HMODULE ThisProgram() { return GetModuleHandleW(nullptr); }

// The bytes of one resource, or an empty vector when it is missing.
std::vector<BYTE> ResourceBytes(HMODULE module, PCWSTR type, UINT id);

// Dromlet.dll mapped as data: its resources without running its code, the
// way the host reads them before loading it.
class DromletDll : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::wstring m_path;
    HMODULE m_dll = nullptr;
};
