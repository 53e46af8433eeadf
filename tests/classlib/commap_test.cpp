#include "classlib/commap.h"

#include <gtest/gtest.h>

#include "classlib/comobject.h"
#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"
#include "tests/classlib/innerserver.h"

namespace {

// {2F6A9C04-71B3-4E58-8D2A-C4E190B7F361}
constexpr IID IID_ITestAlias = {0x2f6a9c04, 0x71b3, 0x4e58, {0x8d, 0x2a, 0xc4, 0xe1, 0x90, 0xb7, 0xf3, 0x61}};

// IOleWindow opens the map though IPersist is the first base: the identity
// follows the map, not the layout.
class CMapped : public CComObjectRoot, public IPersist, public IOleWindow {
public:
    static inline int s_destroyed = 0;
    ~CMapped() { ++s_destroyed; }

    BEGIN_COM_MAP(CMapped)
        COM_INTERFACE_ENTRY(IOleWindow)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY_IID(IID_ITestAlias, IOleWindow)
        COM_INTERFACE_ENTRY_AUTOAGGREGATE_BLIND(CLSID_TestInner, m_spInner)
    END_COM_MAP()

    // *** IPersist methods ***
    STDMETHOD(GetClassID)(CLSID* /*clsid*/) override { return E_NOTIMPL; }
    // *** IOleWindow methods ***
    STDMETHOD(GetWindow)(HWND* /*window*/) override { return E_NOTIMPL; }
    STDMETHOD(ContextSensitiveHelp)(BOOL /*enter*/) override { return E_NOTIMPL; }

    CComPtr<IUnknown> m_spInner;
};

class CPlain : public CComObjectRoot, public IPersist {
public:
    BEGIN_COM_MAP(CPlain)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    // *** IPersist methods ***
    STDMETHOD(GetClassID)(CLSID* /*clsid*/) override { return E_NOTIMPL; }
};

template <class T>
CComPtr<IUnknown> Make() {
    CComObject<T>* object = nullptr;
    EXPECT_EQ(S_OK, CComObject<T>::CreateInstance(&object));
    return CComPtr<IUnknown>(object->GetUnknown());
}

// The count of an object, read by a reference taken and given back.
ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

class ComMap : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_EQ(S_OK, m_server.Register());
        CMapped::s_destroyed = 0;
    }
    void TearDown() override {
        m_server.Revoke();
        CoUninitialize();
    }

    CInnerServer m_server;
};

TEST_F(ComMap, IUnknownFromEveryInterfaceIsTheFirstEntry) {
    CComPtr<IUnknown> object = Make<CMapped>();
    CComObject<CMapped>* mapped = static_cast<CComObject<CMapped>*>(static_cast<IOleWindow*>(object.p));
    IUnknown* identity = static_cast<IOleWindow*>(mapped);
    EXPECT_NE(identity, static_cast<IUnknown*>(static_cast<IPersist*>(mapped)));
    ASSERT_EQ(identity, object.p);

    CComPtr<IPersist> persist;
    ASSERT_EQ(S_OK, object.QueryInterface(&persist));
    CComPtr<IUnknown> alias;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_ITestAlias, reinterpret_cast<void**>(&alias)));
    CComPtr<IServiceProvider> aggregated;
    ASSERT_EQ(S_OK, object.QueryInterface(&aggregated));
    for (IUnknown* from : {static_cast<IUnknown*>(persist.p), alias.p, static_cast<IUnknown*>(aggregated.p)}) {
        CComPtr<IUnknown> unknown;
        ASSERT_EQ(S_OK, from->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
        EXPECT_EQ(identity, unknown.p);
    }
}

TEST_F(ComMap, SecondIidAnswersTheSamePointer) {
    CComPtr<IUnknown> object = Make<CMapped>();
    CComPtr<IOleWindow> window;
    ASSERT_EQ(S_OK, object.QueryInterface(&window));
    CComPtr<IUnknown> alias;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_ITestAlias, reinterpret_cast<void**>(&alias)));
    EXPECT_EQ(static_cast<IUnknown*>(window.p), alias.p);
}

TEST_F(ComMap, EachAnswerCarriesOneReferenceAndRefusalsNone) {
    CComPtr<IUnknown> object = Make<CPlain>();
    EXPECT_EQ(1u, RefCount(object));
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IOleWindow, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, object->QueryInterface(IID_IPersist, nullptr));
    EXPECT_EQ(1u, RefCount(object));
    CComPtr<IPersist> persist;
    ASSERT_EQ(S_OK, object.QueryInterface(&persist));
    EXPECT_EQ(2u, RefCount(object));
}

TEST_F(ComMap, AggregateIsMadeOnceWithTheIdentityAsOuter) {
    CComPtr<IUnknown> object = Make<CMapped>();
    EXPECT_EQ(0, m_server.requests);  // nothing made before it is needed

    CComPtr<IServiceProvider> first;
    ASSERT_EQ(S_OK, object.QueryInterface(&first));
    EXPECT_EQ(1, m_server.created);
    EXPECT_EQ(object.p, m_server.lastOuter);
    CComPtr<IServiceProvider> second;
    ASSERT_EQ(S_OK, object.QueryInterface(&second));
    EXPECT_EQ(first.p, second.p);
    // An IID that neither the map nor the aggregate knows reaches the aggregate.
    CComPtr<IDropTarget> none;
    EXPECT_EQ(E_NOINTERFACE, object.QueryInterface(&none));
    EXPECT_EQ(1, m_server.requests);

    // The aggregate's interfaces count on the outer object.
    EXPECT_EQ(3u, RefCount(object));
    first.Release();
    second.Release();
    EXPECT_EQ(1, m_server.live);
    object.Release();
    EXPECT_EQ(1, CMapped::s_destroyed);
    EXPECT_EQ(0, m_server.live);
}

TEST_F(ComMap, FailedAggregateFailsThatQueryAndIsTriedAgain) {
    CComPtr<IUnknown> object = Make<CMapped>();
    m_server.refusals = 1;
    m_server.refusal = E_ACCESSDENIED;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_ACCESSDENIED, object->QueryInterface(IID_IServiceProvider, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, m_server.created);
    EXPECT_EQ(1u, RefCount(object));

    CComPtr<IServiceProvider> provider;
    ASSERT_EQ(S_OK, object.QueryInterface(&provider));
    EXPECT_EQ(2, m_server.requests);
    EXPECT_EQ(1, m_server.created);
    // The map's own entries never needed the aggregate.
    CComPtr<IPersist> persist;
    EXPECT_EQ(S_OK, object.QueryInterface(&persist));
    EXPECT_EQ(2, m_server.requests);
}

TEST_F(ComMap, AggregateThatReleasesACachedOuterPointerAtTeardownDestroysTheOuterOnce) {
    m_server.cacheOuter = true;
    CComPtr<IUnknown> object = Make<CMapped>();
    CComPtr<IServiceProvider> provider;
    ASSERT_EQ(S_OK, object.QueryInterface(&provider));
    EXPECT_EQ(2u, RefCount(object));  // the cached pointer holds no reference
    provider.Release();
    object.Release();
    EXPECT_EQ(1, CMapped::s_destroyed);
    EXPECT_EQ(0, m_server.live);
}

}  // namespace
