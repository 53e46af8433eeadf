// What the host reads from Dromlet.dll itself besides the registry script:
// the type library and the strings.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "classlib/atlstring.h"
#include "resources/resource.h"
#include "tests/resources/resourcebytes.h"

namespace {

using TypeLibrary = DromletDll;
using DllStrings = DromletDll;

}  // namespace

TEST_F(TypeLibrary, NamesTheLibraryAndDeclaresNoTypes) {
    EXPECT_NE(nullptr, FindResourceW(m_dll, MAKEINTRESOURCEW(1), L"TYPELIB"));

    ITypeLib* library = nullptr;
    HRESULT hr = LoadTypeLibEx(m_path.c_str(), REGKIND_NONE, &library);
    ASSERT_EQ(S_OK, hr) << std::hex << hr;

    TLIBATTR* attr = nullptr;
    ASSERT_EQ(S_OK, library->GetLibAttr(&attr));
    const GUID kLibId = {0xBBB5FE40, 0x0200, 0x44E1, {0x92, 0x2A, 0x72, 0xAC, 0xBB, 0x2F, 0xF5, 0x9A}};
    EXPECT_TRUE(IsEqualGUID(kLibId, attr->guid));
    EXPECT_EQ(0, attr->wMajorVerNum);
    EXPECT_EQ(0, attr->wMinorVerNum);
    EXPECT_EQ(0x0409u, attr->lcid);
    EXPECT_EQ(SYS_WIN32, attr->syskind);
    library->ReleaseTLibAttr(attr);

    BSTR name = nullptr;
    ASSERT_EQ(S_OK, library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr));
    EXPECT_STREQ(L"DromletLib", name);
    SysFreeString(name);

    EXPECT_EQ(0u, library->GetTypeInfoCount());
    library->Release();
}

// The other test programs read the strings from their own copy of the
// resources; this one from the DLL that ships.
TEST_F(DllStrings, ToHeading) {
    CString text;
    ASSERT_TRUE(text.LoadString(m_dll, IDS_TO));
    EXPECT_STREQ(L"To %1", text);
}
