// Both helper classes under COM's aggregation rules, created by CLSID from
// the registered SidebarHost.dll: on their own, aggregated by an outer
// object the way the plug-in and its items do it, and refused when an
// outer object asks for anything but IUnknown.
#include "tests/host/hosttest.h"

#include <vector>

namespace {

struct HelperCase {
    const char* name;
    CLSID clsid;
    std::vector<IID> interfaces;  // what the class answers, first is the identity
};

void PrintTo(const HelperCase& helper, std::ostream* os) {
    *os << helper.name;
}

const HelperCase kHelpers[] = {
    {"PanelHelper", CLSID_PanelHelper, {IID_IPanelHelper, IID_IHostPanelState}},
    {"ContentItemHelper",
     CLSID_ContentItemHelper,
     {IID_IContentItem, IID_IContentItemEx, IID_IContentItemMeasure, IID_IContentItemPlacement,
      IID_IHostContentItemState}},
};

class Aggregation : public HostTest, public ::testing::WithParamInterface<HelperCase> {
protected:
    void SetUp() override {
        HostTest::SetUp();
        CTestOuter::s_clsid = GetParam().clsid;
        CTestOuter::s_destroyed = 0;
    }
};

TEST_P(Aggregation, OnItsOwnEveryInterfaceLeadsBackToOneIdentity) {
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, CoCreateInstance(GetParam().clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                     reinterpret_cast<void**>(&identity)));
    for (const IID& iid : GetParam().interfaces) {
        CComPtr<IUnknown> itf;
        ASSERT_EQ(S_OK, identity->QueryInterface(iid, reinterpret_cast<void**>(&itf)));
        CComPtr<IUnknown> back;
        ASSERT_EQ(S_OK, itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)));
        EXPECT_EQ(identity.p, back.p);
    }
    CComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, identity->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&none)));
    identity.Release();
    EXPECT_EQ(S_OK, HostCanUnloadNow());
}

TEST_P(Aggregation, AnOuterObjectMayAskForIUnknownOnly) {
    CComPtr<IPersist> outer = CTestItem::Make();
    for (const IID& iid : GetParam().interfaces) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(GetParam().clsid, outer, CLSCTX_INPROC_SERVER, iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(S_OK, HostCanUnloadNow());  // nothing was made
}

TEST_P(Aggregation, AggregatedTheOuterIsTheIdentityAndItsCountAloneCounts) {
    CComObject<CTestOuter>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<CTestOuter>::CreateInstance(&object));
    CComPtr<IPersist> outer(object);
    ASSERT_EQ(1, object->RefCount());

    for (const IID& iid : GetParam().interfaces) {
        CComPtr<IUnknown> itf;
        ASSERT_EQ(S_OK, outer->QueryInterface(iid, reinterpret_cast<void**>(&itf)));
        ASSERT_NE(nullptr, object->m_spInner.p);
        EXPECT_EQ(2, object->RefCount());  // the inner interface's reference is the outer's
        CComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
        EXPECT_EQ(static_cast<IUnknown*>(outer.p), identity.p);
        // Round trips: inner to outer, outer to inner, inner to inner.
        CComPtr<IPersist> persist;
        ASSERT_EQ(S_OK, itf->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)));
        EXPECT_EQ(outer.p, persist.p);
        for (const IID& other : GetParam().interfaces) {
            CComPtr<IUnknown> viaInner;
            CComPtr<IUnknown> viaOuter;
            ASSERT_EQ(S_OK, itf->QueryInterface(other, reinterpret_cast<void**>(&viaInner)));
            ASSERT_EQ(S_OK, outer->QueryInterface(other, reinterpret_cast<void**>(&viaOuter)));
            EXPECT_EQ(viaInner.p, viaOuter.p);
        }
    }
    EXPECT_EQ(1, object->RefCount());  // the aggregate holds no reference to its outer

    outer.Release();  // the last reference destroys outer and aggregate
    EXPECT_EQ(1, CTestOuter::s_destroyed);
    EXPECT_EQ(S_OK, HostCanUnloadNow());
}

INSTANTIATE_TEST_SUITE_P(Helpers, Aggregation, ::testing::ValuesIn(kHelpers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
