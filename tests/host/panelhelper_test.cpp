// PanelHelper: the list in the order the plug-in builds it, with COM
// identities and references, and what it keeps for the host program.
#include "tests/host/hosttest.h"

#include <vector>

#include "classlib/combstr.h"
#include "classlib/comvariant.h"

namespace {

class PanelHelper : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        CTestItem::s_live = 0;
        CTestItem::s_onDestroy = nullptr;
        ASSERT_EQ(S_OK, m_panel.CoCreateInstance(CLSID_PanelHelper, nullptr, CLSCTX_INPROC_SERVER));
        ASSERT_EQ(S_OK, m_panel.QueryInterface(&m_state));
    }
    void TearDown() override {
        m_state.Release();
        m_panel.Release();
        EXPECT_EQ(0, CTestItem::s_live);
        EXPECT_EQ(S_OK, HostCanUnloadNow());
        HostTest::TearDown();
    }

    // The objects GetItems lists, in its order.
    std::vector<IUnknown*> Items() {
        std::vector<IUnknown*> found;
        CComVariant items;
        EXPECT_EQ(S_OK, m_panel->GetItems(&items));
        EXPECT_EQ(VT_ARRAY | VT_VARIANT, V_VT(&items));
        if (V_VT(&items) != (VT_ARRAY | VT_VARIANT)) return found;
        SAFEARRAY* array = V_ARRAY(&items);
        LONG lower = -1;
        LONG upper = -1;
        SafeArrayGetLBound(array, 1, &lower);
        SafeArrayGetUBound(array, 1, &upper);
        EXPECT_EQ(0, lower);
        for (LONG i = lower; i <= upper; ++i) {
            CComVariant element;
            EXPECT_EQ(S_OK, SafeArrayGetElement(array, &i, &element));
            EXPECT_EQ(VT_UNKNOWN, V_VT(&element));
            found.push_back(V_UNKNOWN(&element));  // the array keeps it alive
        }
        return found;
    }

    CComPtr<IPanelHelper> m_panel;
    CComPtr<IHostPanelState> m_state;
};

TEST_F(PanelHelper, ItemsKeepTheirOrderThroughAddsAndRemoves) {
    CComPtr<IPersist> a = CTestItem::Make();
    CComPtr<IPersist> b = CTestItem::Make();
    CComPtr<IPersist> c = CTestItem::Make();
    CComQIPtr<IOleWindow> aOther(a);
    EXPECT_EQ(std::vector<IUnknown*>{}, Items());

    // Added through another interface: listed, and compared, by identity.
    EXPECT_EQ(S_OK, m_panel->AddItem(aOther, HOST_ADDITEM_TOP));
    EXPECT_EQ(S_OK, m_panel->AddItem(b, HOST_ADDITEM_TOP));
    EXPECT_EQ(S_OK, m_panel->AddItem(c, 0));
    EXPECT_EQ((std::vector<IUnknown*>{b, a, c}), Items());

    EXPECT_EQ(S_OK, m_panel->AddItem(c, HOST_ADDITEM_TOP));  // listed once: moved
    EXPECT_EQ((std::vector<IUnknown*>{c, b, a}), Items());
    EXPECT_EQ(S_OK, m_panel->RemoveItem(b));
    EXPECT_EQ((std::vector<IUnknown*>{c, a}), Items());
    EXPECT_EQ(S_FALSE, m_panel->RemoveItem(b));
    EXPECT_EQ(S_OK, m_panel->RemoveItem(a));  // by its identity, though added as IOleWindow
    EXPECT_EQ((std::vector<IUnknown*>{c}), Items());

    // The list holds its items: dropping ours leaves them alive.
    EXPECT_EQ(S_OK, m_panel->AddItem(b, 0));
    aOther.Release();
    a.Release();
    b.Release();
    c.Release();
    EXPECT_EQ(2, CTestItem::s_live);
    EXPECT_EQ(S_OK, m_panel->RemoveAllItems());
    EXPECT_EQ(std::vector<IUnknown*>{}, Items());
    EXPECT_EQ(0, CTestItem::s_live);
}

TEST_F(PanelHelper, AnItemReleasedByTheListSeesTheListWithoutIt) {
    static IHostPanelState* s_state;
    static std::vector<int> s_counts;
    s_state = m_state;
    s_counts.clear();
    CTestItem::s_onDestroy = [](CTestItem*) {
        int count = -1;
        s_state->GetItemCount(&count);
        s_counts.push_back(count);
    };
    for (int i = 0; i < 3; ++i) {
        CComPtr<IPersist> item = CTestItem::Make();
        ASSERT_EQ(S_OK, m_panel->AddItem(item, HOST_ADDITEM_TOP));
    }
    CComPtr<IUnknown> top;
    ASSERT_EQ(S_OK, m_state->GetItem(0, &top));
    IUnknown* raw = top.Detach();
    EXPECT_EQ(S_OK, m_panel->RemoveItem(raw));
    raw->Release();  // the last reference, now that the list let go
    EXPECT_EQ(std::vector<int>{2}, s_counts);
    EXPECT_EQ(S_OK, m_panel->RemoveAllItems());
    EXPECT_EQ((std::vector<int>{2, 0, 0}), s_counts);
}

TEST_F(PanelHelper, BadArguments) {
    EXPECT_EQ(E_INVALIDARG, m_panel->AddItem(nullptr, HOST_ADDITEM_TOP));
    EXPECT_EQ(E_INVALIDARG, m_panel->RemoveItem(nullptr));
    EXPECT_EQ(E_POINTER, m_panel->GetItems(nullptr));
    CComPtr<IUnknown> item;
    EXPECT_EQ(E_INVALIDARG, m_state->GetItem(0, &item));
    EXPECT_EQ(E_INVALIDARG, m_state->GetItem(-1, &item));
    EXPECT_EQ(E_POINTER, m_state->GetTitle(nullptr));
}

TEST_F(PanelHelper, WhatThePlugInSetsIsReadBackAndEachChangeTold) {
    CTestSink* sink = nullptr;
    CComPtr<IHostChangeSink> held = CTestSink::Make(&sink);
    ASSERT_EQ(S_OK, m_state->SetChangeSink(held));
    ULONG before = 0;
    ASSERT_EQ(S_OK, m_state->GetChangeCount(&before));

    CComBSTR empty;
    EXPECT_EQ(S_OK, m_state->GetTitle(&empty));
    EXPECT_NE(nullptr, static_cast<BSTR>(empty));  // a real empty string
    EXPECT_EQ(0u, empty.Length());

    EXPECT_EQ(S_OK, m_panel->SetTitle(CComBSTR(L"Dromlet")));
    EXPECT_EQ(S_OK, m_panel->SetOptions(0, 5));
    EXPECT_EQ(S_OK, m_panel->SetAboutText(CComBSTR(L"Dromlet 1.0b\r\nShare items")));
    CComPtr<IPicture> icon;
    PICTDESC desc = {sizeof(desc), PICTYPE_ICON, {}};
    desc.icon.hicon = LoadIcon(nullptr, IDI_APPLICATION);
    ASSERT_EQ(S_OK, OleCreatePictureIndirect(&desc, IID_IPicture, FALSE, reinterpret_cast<void**>(&icon)));
    EXPECT_EQ(S_OK, m_panel->SetIcons(nullptr, icon));

    CComBSTR title;
    CComBSTR about;
    ASSERT_EQ(S_OK, m_state->GetTitle(&title));
    ASSERT_EQ(S_OK, m_state->GetAboutText(&about));
    EXPECT_STREQ(L"Dromlet", title);
    EXPECT_STREQ(L"Dromlet 1.0b\r\nShare items", about);
    int first = -1;
    int second = -1;
    ASSERT_EQ(S_OK, m_state->GetOptions(&first, &second));
    EXPECT_EQ(0, first);
    EXPECT_EQ(5, second);
    CComPtr<IPicture> smallIcon;
    CComPtr<IPicture> largeIcon;
    ASSERT_EQ(S_OK, m_state->GetIcons(&smallIcon, &largeIcon));
    EXPECT_EQ(nullptr, smallIcon.p);
    EXPECT_EQ(icon.p, largeIcon.p);

    CComPtr<IPersist> item = CTestItem::Make();
    EXPECT_EQ(S_OK, m_panel->AddItem(item, HOST_ADDITEM_TOP));
    ULONG after = 0;
    ASSERT_EQ(S_OK, m_state->GetChangeCount(&after));
    EXPECT_EQ(before + 5, after);
    EXPECT_EQ(5, sink->m_calls);
    EXPECT_EQ(ULONG{HOST_CHANGE_TITLE | HOST_CHANGE_OPTIONS | HOST_CHANGE_ABOUT | HOST_CHANGE_ICONS |
                    HOST_CHANGE_ITEMS},
              sink->m_what);
    CComQIPtr<IUnknown> identity(m_panel);
    EXPECT_EQ(identity.p, sink->m_source);

    EXPECT_EQ(S_FALSE, m_panel->RemoveItem(CTestItem::Make()));  // no change
    EXPECT_EQ(S_OK, m_state->SetChangeSink(nullptr));
    EXPECT_EQ(S_OK, m_panel->RemoveAllItems());
    EXPECT_EQ(5, sink->m_calls);  // the removal after the sink went is not heard
}

TEST_F(PanelHelper, AggregatedTheSinkHearsTheOuterObject) {
    CTestOuter::s_clsid = CLSID_PanelHelper;
    CComObject<CTestOuter>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<CTestOuter>::CreateInstance(&object));
    CComPtr<IPersist> outer(object);
    CComPtr<IHostPanelState> state;
    ASSERT_EQ(S_OK, outer.QueryInterface(&state));
    CTestSink* sink = nullptr;
    CComPtr<IHostChangeSink> held = CTestSink::Make(&sink);
    ASSERT_EQ(S_OK, state->SetChangeSink(held));
    CComPtr<IPanelHelper> panel;
    ASSERT_EQ(S_OK, outer.QueryInterface(&panel));
    EXPECT_EQ(S_OK, panel->SetTitle(nullptr));
    EXPECT_EQ(static_cast<IUnknown*>(outer.p), sink->m_source);
    EXPECT_EQ(ULONG{HOST_CHANGE_TITLE}, sink->m_what);
}

}  // namespace
