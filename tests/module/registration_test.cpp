// Dromlet.dll registered in the prefix as a person would register it:
// regsvr32 writes the COM class's keys and the host's plug-in record,
// regsvr32 /u removes both; without the host's classes the COM class is
// still registered and the host's error answered. The test runs alone (it
// unregisters the host's classes for a moment) and leaves both DLLs
// registered as it found them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "host/pluginrecord.h"
#include "tests/module/dromletdll.h"

namespace {

constexpr wchar_t kClsidKey[] = L"CLSID\\{BEDA5344-F34E-4B27-B8A1-3E193FD92051}";
constexpr wchar_t kClsid[] = L"{BEDA5344-F34E-4B27-B8A1-3E193FD92051}";

// Runs regsvr32 /s [/u] on a DLL; answers its exit code, or -1.
int Regsvr32(const std::wstring& dll, bool unregister) {
    std::wstring command = L"regsvr32.exe /s ";
    if (unregister) command += L"/u ";
    command += L"\"" + dll + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
        return -1;
    CloseHandle(process.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A REG_SZ value of HKCR; `missing` when there is none.
std::wstring ClassesValue(const std::wstring& path, const wchar_t* name, const wchar_t* missing = L"<none>") {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return missing;
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, &value[0], &bytes);
    value.resize(wcslen(value.c_str()));
    return value;
}

bool HasHostRecord() {
    CPluginRecord record;
    return SUCCEEDED(CPluginRecord::Read(kClsid, record));
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dromlet.empty()) << "DROMLET_DLL is not set";
        ASSERT_FALSE(m_host.empty()) << "DROMLET_SIDEBARHOST is not set";
        m_wasRegistered = KeyExists(HKEY_CLASSES_ROOT, kClsidKey);
    }
    // Both DLLs registered, and Dromlet only when it was before.
    void TearDown() override {
        Regsvr32(m_host, false);
        Regsvr32(m_dromlet, !m_wasRegistered);
    }

    const std::wstring m_dromlet = CDromletDll::ConfiguredPath();
    const std::wstring m_host = [] {
        const wchar_t* path = _wgetenv(L"DROMLET_SIDEBARHOST");
        return path ? std::wstring(path) : std::wstring();
    }();
    bool m_wasRegistered = false;
};

}  // namespace

TEST_F(Registration, Regsvr32WritesTheClassAndTheHostRecordAndTheirRemovalTakesBoth) {
    CDromletDll dll;  // loaded from the same path, to learn how it names itself
    ASSERT_TRUE(dll.IsLoaded());
    const std::wstring path = dll.Path();

    ASSERT_EQ(0, Regsvr32(m_dromlet, false));
    EXPECT_EQ(L"Dromlet", ClassesValue(kClsidKey, nullptr));
    const std::wstring server = std::wstring(kClsidKey) + L"\\InprocServer32";
    EXPECT_EQ(0, _wcsicmp(path.c_str(), ClassesValue(server, nullptr).c_str())) << ClassesValue(server, nullptr);
    EXPECT_EQ(L"<none>", ClassesValue(server, L"ThreadingModel"));
    EXPECT_EQ(L"Share links, pictures and much more with your chat friends.",
              ClassesValue(std::wstring(kClsidKey) + L"\\Description", nullptr));

    CPluginRecord record;
    ASSERT_EQ(S_OK, CPluginRecord::Read(kClsid, record));
    EXPECT_TRUE(record.m_displayPlugin);
    ASSERT_EQ(6u, record.m_values.size());
    EXPECT_TRUE(record.m_values[0] == CString(L"Title"));
    EXPECT_TRUE(record.m_values[1] == CString(L"Dromlet"));
    EXPECT_TRUE(record.m_values[2] == CString(L"Description"));
    EXPECT_TRUE(record.m_values[3] == CString(L"Share text, links, pictures and much more with your chat friends"));
    EXPECT_TRUE(record.m_values[4] == CString(L"Icon"));
    EXPECT_EQ(0, _wcsicmp((path + L",100").c_str(), record.m_values[5])) << record.m_values[5].GetString();

    ASSERT_EQ(0, Regsvr32(m_dromlet, true));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
    EXPECT_FALSE(HasHostRecord());
}

TEST_F(Registration, WithoutTheHostTheClassIsStillRegisteredAndRemoved) {
    ASSERT_EQ(0, Regsvr32(m_dromlet, true));
    ASSERT_EQ(0, Regsvr32(m_host, true));
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    {
        CDromletDll dll;
        ASSERT_TRUE(dll.IsLoaded());
        EXPECT_EQ(REGDB_E_CLASSNOTREG, dll.RegisterServer());
        EXPECT_EQ(L"Dromlet", ClassesValue(kClsidKey, nullptr));
        EXPECT_FALSE(HasHostRecord());
        EXPECT_EQ(S_OK, dll.UnregisterServer());
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    }
    CoUninitialize();
    // regsvr32 reports the failure too.
    EXPECT_NE(0, Regsvr32(m_dromlet, false));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    EXPECT_EQ(0, Regsvr32(m_dromlet, true));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
}
