#include "classlib/atlmodule.h"

#include <gtest/gtest.h>

#include "classlib/comptr.h"
#include "tests/classlib/testclasses.h"

namespace {

class AtlModule : public testing::Test {
protected:
    void SetUp() override {
        CCounted::s_constructed = 0;
        CCounted::s_live = 0;
        // Every test leaves the module as it found it: unlocked.
        ASSERT_EQ(0, TestModule().GetLockCount());
    }
    void TearDown() override { EXPECT_EQ(0, TestModule().GetLockCount()); }

    static HRESULT GetFactory(IClassFactory** out) {
        return TestModule().DllGetClassObject(CLSID_TestCounted, IID_IClassFactory, reinterpret_cast<void**>(out));
    }
};

TEST_F(AtlModule, SetUpAndTable) {
    CAtlModule& module = TestModule();
    EXPECT_EQ(&module, AtlGetModule());
    EXPECT_EQ(S_OK, module.GetInitResult());
    EXPECT_EQ(LIBID_TestLib, module.GetLibId());
    ASSERT_EQ(1u, module.GetClassObjectCount());
    EXPECT_EQ(CLSID_TestCounted, *module.GetClassObjectEntries()[0].pclsid);
    EXPECT_EQ(IDR_TEST_COUNTED, module.GetClassObjectEntries()[0].nRegistryResourceId);
}

TEST_F(AtlModule, GetClassObjectFailures) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, TestModule().DllGetClassObject(CLSID_TestUnknown, IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, TestModule().DllGetClassObject(CLSID_TestCounted, IID_IClassFactory, nullptr));
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, TestModule().DllGetClassObject(CLSID_TestCounted, IID_IPersist, &out));
    EXPECT_EQ(nullptr, out);
}

TEST_F(AtlModule, ClassFactoryIsMadeOnceAndEachClientReferenceLocks) {
    CComPtr<IClassFactory> first;
    ASSERT_EQ(S_OK, GetFactory(&first));
    EXPECT_EQ(1, TestModule().GetLockCount());
    CComPtr<IUnknown> second;
    ASSERT_EQ(S_OK, TestModule().DllGetClassObject(CLSID_TestCounted, IID_IUnknown, reinterpret_cast<void**>(&second)));
    EXPECT_EQ(static_cast<IUnknown*>(first.p), second.p);
    EXPECT_EQ(2, TestModule().GetLockCount());
    EXPECT_EQ(S_FALSE, TestModule().DllCanUnloadNow());
    first.Release();
    second.Release();
    EXPECT_EQ(S_OK, TestModule().DllCanUnloadNow());

    // Still the same object after every client let go: the module keeps it.
    CComPtr<IClassFactory> again;
    ASSERT_EQ(S_OK, GetFactory(&again));
    EXPECT_EQ(static_cast<IUnknown*>(again.p), static_cast<IUnknown*>(TestModule().GetClassObjectEntries()[0].pClassObject));
}

TEST_F(AtlModule, LockServerHoldsTheModuleAfterTheFactoryIsReleased) {
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, GetFactory(&factory));
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(2, TestModule().GetLockCount());
    factory.Release();
    EXPECT_EQ(1, TestModule().GetLockCount());
    EXPECT_EQ(S_FALSE, TestModule().DllCanUnloadNow());

    ASSERT_EQ(S_OK, GetFactory(&factory));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory.Release();
    EXPECT_EQ(S_OK, TestModule().DllCanUnloadNow());
}

TEST_F(AtlModule, FactoryMakesObjectsThatLockTheModuleWhileTheyLive) {
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, GetFactory(&factory));
    CComPtr<IPersist> object;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&object)));
    factory.Release();
    EXPECT_EQ(1, CCounted::s_live);
    EXPECT_EQ(1, TestModule().GetLockCount());
    EXPECT_EQ(S_FALSE, TestModule().DllCanUnloadNow());
    CLSID clsid = {};
    EXPECT_EQ(S_OK, object->GetClassID(&clsid));
    EXPECT_EQ(CLSID_TestCounted, clsid);
    object.Release();
    EXPECT_EQ(0, CCounted::s_live);
    EXPECT_EQ(S_OK, TestModule().DllCanUnloadNow());
}

TEST_F(AtlModule, FactoryRefusals) {
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, GetFactory(&factory));
    CComPtr<IPersist> outer;  // any object will do as an outer one
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&outer)));
    CCounted::s_constructed = 0;

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IPersist, nullptr));
    EXPECT_EQ(0, CCounted::s_constructed);

    // An object without the asked interface is made and destroyed again.
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1, CCounted::s_constructed);
    EXPECT_EQ(1, CCounted::s_live);  // only `outer`
    EXPECT_EQ(2, TestModule().GetLockCount());
}

TEST_F(AtlModule, CreatorRefusesAggregation) {
    CComPtr<IPersist> outer;
    ASSERT_EQ(S_OK, CCounted::CreatorClass::CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&outer)));
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CCounted::CreatorClass::CreateInstance(outer, IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1, CCounted::s_constructed);
}

}  // namespace
