// CComPolyObject and its creator: one class made on its own and as the
// inner object of an aggregate, with COM's identity and counting rules.
#include "classlib/compolyobject.h"

#include "classlib/comcoclass.h"
#include "classlib/comptr.h"
#include "tests/classlib/testclasses.h"

#include <gtest/gtest.h>

namespace {

class CPolyThing : public CComObjectRoot, public IPersist {
public:
    static inline int s_live = 0;
    static inline HRESULT s_construct = S_OK;

    CPolyThing() noexcept { ++s_live; }
    ~CPolyThing() { --s_live; }

    BEGIN_COM_MAP(CPolyThing)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    HRESULT FinalConstruct() noexcept { return s_construct; }

    // *** IPersist methods ***
    STDMETHOD(GetClassID)(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_NULL;
        return S_OK;
    }
};
using CPolyCreator = CComPolyCreator<CPolyThing>;

// A hand-written outer object that keeps the inner IUnknown and hands every
// other query to it.
class COuter final : public IUnknown {
public:
    ULONG m_refs = 1;
    CComPtr<IUnknown> m_inner;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner ? m_inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }  // lives on the stack
};

class PolyObject : public ::testing::Test {
protected:
    void SetUp() override {
        CPolyThing::s_live = 0;
        CPolyThing::s_construct = S_OK;
        m_locks = TestModule().GetLockCount();
    }
    LONG m_locks = 0;
};

TEST_F(PolyObject, OnItsOwnIsOneIdentityThatDestroysItselfAndLocksTheModule) {
    CComPtr<IPersist> persist;
    ASSERT_EQ(S_OK, CPolyCreator::CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&persist)));
    EXPECT_EQ(1, CPolyThing::s_live);
    EXPECT_EQ(m_locks + 1, TestModule().GetLockCount());

    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    CComPtr<IPersist> again;
    ASSERT_EQ(S_OK, identity->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&again)));
    EXPECT_EQ(persist.p, again.p);
    CComPtr<IUnknown> identityAgain;
    ASSERT_EQ(S_OK, again->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identityAgain)));
    EXPECT_EQ(identity.p, identityAgain.p);
    EXPECT_NE(static_cast<IUnknown*>(persist.p), identity.p);  // the non-delegating IUnknown

    persist.Release();
    again.Release();
    identityAgain.Release();
    EXPECT_EQ(1, CPolyThing::s_live);
    identity.Release();
    EXPECT_EQ(0, CPolyThing::s_live);
    EXPECT_EQ(m_locks, TestModule().GetLockCount());
}

TEST_F(PolyObject, AggregatedDelegatesToTheOuterWhoseCountAloneKeepsIt) {
    COuter outer;
    ASSERT_EQ(S_OK, CPolyCreator::CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.m_inner)));
    EXPECT_EQ(1u, outer.m_refs);  // the inner holds no reference to its outer

    CComPtr<IPersist> persist;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)));
    EXPECT_EQ(2u, outer.m_refs);  // the inner interface's reference is the outer's
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.p);
    identity.Release();
    persist.Release();
    EXPECT_EQ(1u, outer.m_refs);

    outer.m_inner.Release();  // the outer's one reference destroys the inner
    EXPECT_EQ(0, CPolyThing::s_live);
    EXPECT_EQ(m_locks, TestModule().GetLockCount());
}

TEST_F(PolyObject, CreatorRefusals) {
    COuter outer;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CPolyCreator::CreateInstance(&outer, IID_IPersist, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, CPolyThing::s_live);
    EXPECT_EQ(E_POINTER, CPolyCreator::CreateInstance(nullptr, IID_IUnknown, nullptr));

    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, CPolyCreator::CreateInstance(nullptr, IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, CPolyThing::s_live);

    CPolyThing::s_construct = E_ACCESSDENIED;
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_ACCESSDENIED, CPolyCreator::CreateInstance(nullptr, IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, CPolyThing::s_live);
    EXPECT_EQ(m_locks, TestModule().GetLockCount());
}

}  // namespace
