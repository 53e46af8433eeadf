// Dromlet.dll's COM entry points, called as COM calls them: its class
// object, the lock count that DllCanUnloadNow answers from, and the host
// registration values it builds.
#include <gtest/gtest.h>

#include <windows.h>
#include <ocidl.h>

#include <string>

#include "classlib/comptr.h"
#include "classlib/comvariant.h"
#include "module/dromletinterfaces.h"
#include "module/hostregistration.h"
#include "tests/module/dromletdll.h"

namespace {

class DllExports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_TRUE(m_dll.IsLoaded()) << "DROMLET_DLL does not name a loadable Dromlet.dll";
    }
    void TearDown() override { CoUninitialize(); }

    CDromletDll m_dll;
};

std::wstring Text(const VARIANT& value) {
    if (V_VT(&value) != VT_BSTR) return L"<not a BSTR>";
    return V_BSTR(&value) ? std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value))) : L"<NULL>";
}

}  // namespace

TEST_F(DllExports, ClassObjectServesOnlyThePluginClass) {
    CComPtr<IClassFactory> spFactory;
    const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              m_dll.GetClassObject(other, IID_IClassFactory, reinterpret_cast<void**>(&spFactory)));
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              m_dll.GetClassObject(CLSID_PanelHelper, IID_IClassFactory, reinterpret_cast<void**>(&spFactory)));
    EXPECT_EQ(nullptr, spFactory.p);
    EXPECT_EQ(E_POINTER, m_dll.GetClassObject(CLSID_Dromlet, IID_IClassFactory, nullptr));

    ASSERT_EQ(S_OK, m_dll.GetClassObject(CLSID_Dromlet, IID_IClassFactory, reinterpret_cast<void**>(&spFactory)));
    // Aggregation is refused; the plug-in answers its events interface.
    CComPtr<IUnknown> spOuter;
    ASSERT_EQ(S_OK, m_dll.GetClassObject(CLSID_Dromlet, IID_IUnknown, reinterpret_cast<void**>(&spOuter)));
    IUnknown* made = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, spFactory->CreateInstance(spOuter, IID_IUnknown, reinterpret_cast<void**>(&made)));
    EXPECT_EQ(nullptr, made);
    CComPtr<IPluginEvents> spEvents;
    ASSERT_EQ(S_OK, spFactory->CreateInstance(nullptr, IID_IPluginEvents, reinterpret_cast<void**>(&spEvents)));
    CComPtr<IObjectWithSite> spWithSite;
    EXPECT_EQ(S_OK, spEvents->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&spWithSite)));
}

TEST_F(DllExports, CanUnloadNowFollowsLivePluginsAndServerLocks) {
    ASSERT_EQ(S_OK, m_dll.CanUnloadNow());
    CComPtr<IClassFactory> spFactory;
    ASSERT_EQ(S_OK, m_dll.GetClassObject(CLSID_Dromlet, IID_IClassFactory, reinterpret_cast<void**>(&spFactory)));
    EXPECT_EQ(S_FALSE, m_dll.CanUnloadNow());  // a client holds the factory

    CComPtr<IUnknown> spFirst, spSecond;
    ASSERT_EQ(S_OK, spFactory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&spFirst)));
    ASSERT_EQ(S_OK, spFactory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&spSecond)));
    ASSERT_EQ(S_OK, spFactory->LockServer(TRUE));
    spFactory.Release();
    EXPECT_EQ(S_FALSE, m_dll.CanUnloadNow());  // two plug-ins and a lock

    spFirst.Release();
    EXPECT_EQ(S_FALSE, m_dll.CanUnloadNow());
    spSecond.Release();
    EXPECT_EQ(S_FALSE, m_dll.CanUnloadNow());  // the lock alone

    ASSERT_EQ(S_OK, m_dll.GetClassObject(CLSID_Dromlet, IID_IClassFactory, reinterpret_cast<void**>(&spFactory)));
    ASSERT_EQ(S_OK, spFactory->LockServer(FALSE));
    spFactory.Release();
    EXPECT_EQ(S_OK, m_dll.CanUnloadNow());

    // A failed creation gives its lock back at once.
    ASSERT_EQ(S_OK, m_dll.GetClassObject(CLSID_Dromlet, IID_IClassFactory, reinterpret_cast<void**>(&spFactory)));
    CComPtr<IUnknown> spNone;
    EXPECT_TRUE(FAILED(spFactory->CreateInstance(nullptr, IID_IPersistFile, reinterpret_cast<void**>(&spNone))));
    spFactory.Release();
    EXPECT_EQ(S_OK, m_dll.CanUnloadNow());
}

TEST(HostRegistrationValues, SixValuesInTurnWithTheIconAfterThePath) {
    CComVariant values;
    ASSERT_EQ(S_OK, MakeHostRegistrationValues(L"C:\\Plugins\\Dromlet.dll", L"Dromlet", nullptr, &values));
    ASSERT_EQ(VT_ARRAY | VT_VARIANT, V_VT(&values));
    SAFEARRAY* array = V_ARRAY(&values);
    ASSERT_EQ(1u, SafeArrayGetDim(array));
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    ASSERT_EQ(0, lower);
    ASSERT_EQ(5, upper);
    const wchar_t* expected[] = {L"Title", L"Dromlet", L"Description", L"<NULL>", L"Icon",
                                 L"C:\\Plugins\\Dromlet.dll,100"};
    VARIANT* elements = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(array, reinterpret_cast<void**>(&elements)));
    for (LONG i = 0; i < 6; ++i) EXPECT_EQ(expected[i], Text(elements[i])) << "value " << i;
    SafeArrayUnaccessData(array);
}
