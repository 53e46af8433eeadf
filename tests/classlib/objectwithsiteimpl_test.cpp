#include "classlib/objectwithsiteimpl.h"

#include <gtest/gtest.h>

#include <vector>

#include "classlib/comobject.h"
#include "classlib/comobjectroot.h"
#include "tests/classlib/fakeobject.h"

namespace {

class CSited : public CComObjectRoot, public IObjectWithSiteImpl<CSited> {
public:
    BEGIN_COM_MAP(CSited)
        COM_INTERFACE_ENTRY(IObjectWithSite)
    END_COM_MAP()

    HRESULT OnSetSite(IUnknown* site) {
        seen.push_back(site);
        return hookResult;
    }

    std::vector<IUnknown*> seen;
    HRESULT hookResult = S_OK;
};

class ObjectWithSite : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, CComObject<CSited>::CreateInstance(&m_object)); m_object->AddRef(); }
    void TearDown() override {
        if (m_object) m_object->Release();
    }

    CComObject<CSited>* m_object = nullptr;
    CFakeObject m_site;
    CFakeObject m_other;
};

TEST_F(ObjectWithSite, KeepsOneReferenceOnTheCurrentSite) {
    EXPECT_EQ(S_OK, m_object->SetSite(&m_site));
    EXPECT_EQ(2u, m_site.refs);
    EXPECT_EQ(S_OK, m_object->SetSite(&m_other));
    EXPECT_EQ(1u, m_site.refs);
    EXPECT_EQ(2u, m_other.refs);
    EXPECT_EQ(S_OK, m_object->SetSite(nullptr));
    EXPECT_EQ(1u, m_other.refs);

    EXPECT_EQ((std::vector<IUnknown*>{&m_site, &m_other, nullptr}), m_object->seen);
}

TEST_F(ObjectWithSite, HookSeesTheStoredSiteAndItsAnswerIsSetSites) {
    m_object->hookResult = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, m_object->SetSite(&m_site));
    CComPtr<IUnknown> site;
    EXPECT_EQ(S_OK, m_object->GetSite(IID_IUnknown, reinterpret_cast<void**>(&site)));
    EXPECT_EQ(static_cast<IUnknown*>(&m_site), site.p);
}

TEST_F(ObjectWithSite, GetSite) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_FAIL, m_object->GetSite(IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, m_object->GetSite(IID_IUnknown, nullptr));

    ASSERT_EQ(S_OK, m_object->SetSite(&m_site));
    CComPtr<IDispatch> dispatch;
    EXPECT_EQ(S_OK, m_object->GetSite(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    EXPECT_EQ(static_cast<IDispatch*>(&m_site), dispatch.p);
    EXPECT_EQ(3u, m_site.refs);
    m_site.answerDispatch = false;
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, m_object->GetSite(IID_IDispatch, &out));
    EXPECT_EQ(nullptr, out);
}

TEST_F(ObjectWithSite, DestructionReleasesTheSite) {
    ASSERT_EQ(S_OK, m_object->SetSite(&m_site));
    m_object->Release();
    m_object = nullptr;
    EXPECT_EQ(1u, m_site.refs);
}

}  // namespace
