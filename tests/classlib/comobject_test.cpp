#include "classlib/comobject.h"

#include <gtest/gtest.h>

#include <new>

#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"
#include "tests/classlib/testclasses.h"

namespace {

// What one test object went through, in order.
struct CLifeRecord {
    int constructed = 0;
    int finalConstructs = 0;
    int finalReleases = 0;
    int destroyed = 0;
    LONG refCountInFinalRelease = 0;
    LONG locksInFinalRelease = 0;
    LONG locksInDestructor = 0;
};

// The behaviour a test gives the next object it makes.
struct CLifeScript {
    HRESULT finalConstructResult = S_OK;
    bool selfReferenceInFinalConstruct = false;
    bool selfReferenceInFinalRelease = false;
    bool selfReferenceInDestructor = false;
};

CLifeRecord g_record;
CLifeScript g_script;

class CLifeCycle : public CComObjectRoot, public IPersist {
public:
    CLifeCycle() : m_script(g_script) { ++g_record.constructed; }
    ~CLifeCycle() {
        g_record.locksInDestructor = TestModule().GetLockCount();
        if (m_script.selfReferenceInDestructor) {
            AddRef();
            Release();
        }
        ++g_record.destroyed;
    }

    BEGIN_COM_MAP(CLifeCycle)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        ++g_record.finalConstructs;
        if (m_script.selfReferenceInFinalConstruct) {
            CComPtr<IUnknown> self(GetUnknown());
        }
        return m_script.finalConstructResult;
    }
    void FinalRelease() {
        ++g_record.finalReleases;
        g_record.refCountInFinalRelease = m_dwRef;
        g_record.locksInFinalRelease = TestModule().GetLockCount();
        if (m_script.selfReferenceInFinalRelease) {
            CComPtr<IPersist> self;
            EXPECT_EQ(S_OK, GetUnknown()->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&self)));
            AddRef();
            Release();
        }
    }

    // *** IPersist methods ***
    STDMETHOD(GetClassID)(CLSID* /*clsid*/) override { return E_NOTIMPL; }

private:
    const CLifeScript m_script;
};

// A class whose construction fails the way a member's allocation would.
class CThrowsOnConstruction : public CComObjectRoot, public IPersist {
public:
    CThrowsOnConstruction() { throw std::bad_alloc(); }

    BEGIN_COM_MAP(CThrowsOnConstruction)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    // *** IPersist methods ***
    STDMETHOD(GetClassID)(CLSID* /*clsid*/) override { return E_NOTIMPL; }
};

class ComObject : public testing::Test {
protected:
    void SetUp() override {
        g_record = CLifeRecord();
        g_script = CLifeScript();
        m_baseLocks = TestModule().GetLockCount();
    }
    LONG Locks() const { return TestModule().GetLockCount() - m_baseLocks; }

    LONG m_baseLocks = 0;
};

TEST_F(ComObject, StartsAtZeroAndHoldsOneModuleLockForItsLife) {
    CComObject<CLifeCycle>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<CLifeCycle>::CreateInstance(&object));
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(1, Locks());
    EXPECT_EQ(1, g_record.finalConstructs);
    EXPECT_EQ(1u, object->AddRef());
    EXPECT_EQ(2u, object->AddRef());
    EXPECT_EQ(1u, object->Release());
    EXPECT_EQ(1, Locks());
    EXPECT_EQ(0u, object->Release());

    EXPECT_EQ(1, g_record.destroyed);
    EXPECT_EQ(0, Locks());
    // Teardown order: the guard and the lock are still there in FinalRelease;
    // the lock is gone by the class's own destructor.
    EXPECT_EQ(CComObjectRoot::kTeardownRefCount, g_record.refCountInFinalRelease);
    EXPECT_EQ(-1073741823, CComObjectRoot::kTeardownRefCount);
    EXPECT_EQ(m_baseLocks + 1, g_record.locksInFinalRelease);
    EXPECT_EQ(m_baseLocks, g_record.locksInDestructor);
}

TEST_F(ComObject, CreationFailures) {
    EXPECT_EQ(E_POINTER, CComObject<CLifeCycle>::CreateInstance(nullptr));
    EXPECT_EQ(0, g_record.constructed);

    CComObject<CThrowsOnConstruction>* thrown = reinterpret_cast<CComObject<CThrowsOnConstruction>*>(1);
    EXPECT_EQ(E_OUTOFMEMORY, CComObject<CThrowsOnConstruction>::CreateInstance(&thrown));
    EXPECT_EQ(nullptr, thrown);
    EXPECT_EQ(0, Locks());
}

TEST_F(ComObject, FailingFinalConstructDestroysTheObjectAndAnswersItsError) {
    g_script.finalConstructResult = E_ACCESSDENIED;
    CComObject<CLifeCycle>* object = reinterpret_cast<CComObject<CLifeCycle>*>(1);
    EXPECT_EQ(E_ACCESSDENIED, CComObject<CLifeCycle>::CreateInstance(&object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(1, g_record.constructed);
    EXPECT_EQ(1, g_record.finalReleases);  // undoes what FinalConstruct may have done
    EXPECT_EQ(1, g_record.destroyed);
    EXPECT_EQ(0, Locks());
}

TEST_F(ComObject, ReferenceTakenAndDroppedInFinalConstructKeepsTheObject) {
    g_script.selfReferenceInFinalConstruct = true;
    CComObject<CLifeCycle>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<CLifeCycle>::CreateInstance(&object));
    EXPECT_EQ(0, g_record.destroyed);
    EXPECT_EQ(1u, object->AddRef());  // still at 0 when handed out
    object->Release();
    EXPECT_EQ(1, g_record.destroyed);
}

TEST_F(ComObject, ReferencesDuringTeardownDestroyOnce) {
    struct Case {
        const char* name;
        bool inFinalRelease;
        bool inDestructor;
    };
    for (const Case& c : {Case{"FinalRelease", true, false}, Case{"destructor", false, true},
                          Case{"both", true, true}}) {
        g_record = CLifeRecord();
        g_script.selfReferenceInFinalRelease = c.inFinalRelease;
        g_script.selfReferenceInDestructor = c.inDestructor;
        CComObject<CLifeCycle>* object = nullptr;
        ASSERT_EQ(S_OK, CComObject<CLifeCycle>::CreateInstance(&object)) << c.name;
        object->AddRef();
        object->Release();
        EXPECT_EQ(1, g_record.finalReleases) << c.name;
        EXPECT_EQ(1, g_record.destroyed) << c.name;
        EXPECT_EQ(0, Locks()) << c.name;
    }
}

}  // namespace
