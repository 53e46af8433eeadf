// CPlugin against the real host classes (SidebarHost.dll): its interface
// map, the blind PanelHelper aggregate, attach, half attach and detach,
// the engine's life, the list with the hint item, and the layout on the
// host's notification 4.
#include "tests/panel/plugintest.h"

#include <memory>
#include <string>

#include "engine/jingleclient.h"
#include "p2p/base/stream.h"

#include "classlib/combstr.h"

namespace {

std::wstring Text(const CComBSTR& text) {
    return text ? std::wstring(text, text.Length()) : std::wstring();
}

HRESULT Attach(IUnknown* plugin, IUnknown* site) {
    CComQIPtr<IObjectWithSite> spWithSite(plugin);
    return spWithSite ? spWithSite->SetSite(site) : E_NOINTERFACE;
}

void Remove(IUnknown* plugin, IUnknown* item) {
    CComQIPtr<IItemContainer> spContainer(plugin);
    ASSERT_TRUE(spContainer);
    spContainer->RemoveItem(item);
}

// What the host measures for one bare entry of three lines at `width`.
int MeasuredHeight(int width) {
    CComPtr<IContentItemMeasure> spMeasure;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_ContentItemHelper, nullptr, CLSCTX_ALL, IID_IContentItemMeasure,
                                     reinterpret_cast<void**>(&spMeasure)));
    if (!spMeasure) return -1;
    CComQIPtr<IContentItem> spContent(spMeasure.p);
    spContent->SetHeading(CComBSTR(std::wstring(100, L'M').c_str()));
    spContent->SetItemFlags(2);
    spContent->SetDisplayFlags(256);
    HDC screen = GetDC(nullptr);
    int height = -1;
    EXPECT_EQ(S_OK, spMeasure->GetHeight(0, screen, width, &height));
    ReleaseDC(nullptr, screen);
    return height;
}

bool SameRect(const RECT& r, int x, int y, int width, int height) {
    return r.left == x && r.top == y && r.right == x + width && r.bottom == y + height;
}

}  // namespace

TEST_F(PluginTest, MapAnswersInOrderWithOneIdentityAndRefusesAggregation) {
    CComPtr<IUnknown> spOuter = CTestListItem::Make();
    IUnknown* made = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CPlugin::CreatorClass::CreateInstance(spOuter, IID_IUnknown,
                                                                           reinterpret_cast<void**>(&made)));
    EXPECT_EQ(nullptr, made);

    CPlugin* plugin = nullptr;
    CComPtr<IUnknown> spPlugin = MakePlugin(&plugin);
    ASSERT_TRUE(spPlugin);
    struct Entry {
        const IID* iid;
        void* expected;
    } entries[] = {
        {&IID_IUnknown, static_cast<IPluginEvents*>(plugin)},
        {&IID_IPluginEvents, static_cast<IPluginEvents*>(plugin)},
        {&IID_IPluginEvents2, static_cast<IPluginEvents*>(plugin)},
        {&IID_IItemContainer, static_cast<IItemContainer*>(plugin)},
        {&IID_IObjectWithSite, static_cast<IObjectWithSite*>(plugin)},
        {&IID_IDropTarget, static_cast<IDropTarget*>(plugin)},
        {&IID_IContextMenu, static_cast<IContextMenu*>(plugin)},
    };
    for (const Entry& entry : entries) {
        void* answer = nullptr;
        ASSERT_EQ(S_OK, spPlugin->QueryInterface(*entry.iid, &answer));
        EXPECT_EQ(entry.expected, answer);
        static_cast<IUnknown*>(answer)->Release();
    }
    // Anything else is the aggregate's, which answers with the same identity.
    CComPtr<IPanelHelper> spHelper;
    ASSERT_EQ(S_OK, spPlugin->QueryInterface(IID_IPanelHelper, reinterpret_cast<void**>(&spHelper)));
    EXPECT_TRUE(spHelper.IsEqualObject(spPlugin));
    EXPECT_NE(static_cast<void*>(spHelper.p), static_cast<void*>(plugin));
    CComPtr<IUnknown> spNone;
    EXPECT_EQ(E_NOINTERFACE, spPlugin->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&spNone)));
}

TEST_F(PluginTest, AggregateIsMadeOnceAndTriedAgainAfterARefusal) {
    CPanelHelperGate gate;
    CPlugin* plugin = nullptr;
    CComPtr<IUnknown> spPlugin = MakePlugin(&plugin);
    ASSERT_TRUE(spPlugin);

    gate.refuse = true;
    CComPtr<IPanelHelper> spHelper;
    EXPECT_EQ(E_OUTOFMEMORY, spPlugin->QueryInterface(IID_IPanelHelper, reinterpret_cast<void**>(&spHelper)));
    EXPECT_EQ(nullptr, plugin->m_spPanelHelperInner.p);
    // An attach that cannot have the panel helper stops with its error.
    CComPtr<IUnknown> spSite = CTestSite::Make({});
    EXPECT_EQ(E_OUTOFMEMORY, Attach(spPlugin, spSite));
    EXPECT_EQ(nullptr, plugin->GetEngine());
    EXPECT_EQ(2, gate.refused);

    gate.refuse = false;
    ASSERT_EQ(S_OK, spPlugin->QueryInterface(IID_IPanelHelper, reinterpret_cast<void**>(&spHelper)));
    CComPtr<IHostPanelState> spState;
    ASSERT_EQ(S_OK, spPlugin->QueryInterface(IID_IHostPanelState, reinterpret_cast<void**>(&spState)));
    EXPECT_EQ(1, gate.created);
    EXPECT_TRUE(spState.IsEqualObject(spPlugin));
}

TEST_F(PluginTest, AttachHandsOverThePanelAndListsTheHintForEitherKindOfSite) {
    const struct {
        bool drops;
        const wchar_t* hint;
    } cases[] = {
        {true, L"Drop or paste text, images or files here to send them to your friends."},
        {false, L"Paste text, images or files here to send them to your friends."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drops ? "with drop support" : "without drop support");
        CPlugin* plugin = nullptr;
        CComPtr<IUnknown> spPlugin = MakePlugin(&plugin);
        CTestSite::Options options;
        options.drops = c.drops;
        CComPtr<IUnknown> spSite = CTestSite::Make(options);
        const int enginesBefore = EngineWindows();
        ASSERT_EQ(S_OK, Attach(spPlugin, spSite));

        CComPtr<IHostPanelState> spState = PanelOf(spPlugin);
        ASSERT_TRUE(spState);
        CComBSTR title, about;
        ASSERT_EQ(S_OK, spState->GetTitle(&title));
        EXPECT_EQ(L"Dromlet", Text(title));
        ASSERT_EQ(S_OK, spState->GetAboutText(&about));
        EXPECT_EQ(0u, Text(about).find(L"Dromlet 1.0b\r\nShare items easily with your friends"));
        int first = -1, second = -1;
        ASSERT_EQ(S_OK, spState->GetOptions(&first, &second));
        EXPECT_EQ(0, first);
        EXPECT_EQ(5, second);
        CComPtr<IPicture> spSmall, spLarge;
        ASSERT_EQ(S_OK, spState->GetIcons(&spSmall, &spLarge));
        ASSERT_TRUE(spSmall && spLarge);
        OLE_XSIZE_HIMETRIC width = 0;
        spLarge->get_Width(&width);
        EXPECT_EQ(MulDiv(32, 2540, 96), width);  // 32 pixels

        const auto listed = Listed(spPlugin);
        ASSERT_EQ(1u, listed.size());
        EXPECT_EQ(c.hint, Text(HeadingOf(listed[0])));
        CComQIPtr<IHostContentItemState> spHint(listed[0].p);
        int itemFlags = 0, displayFlags = 0;
        spHint->GetFlags(&itemFlags, &displayFlags);
        EXPECT_EQ(1, itemFlags);
        EXPECT_EQ(1, displayFlags);

        // The engine and the hidden panel window exist while attached.
        EXPECT_NE(nullptr, plugin->GetEngine());
        EXPECT_EQ(enginesBefore + 1, EngineWindows());
        const HWND panel = plugin->m_hWnd;
        ASSERT_TRUE(IsWindow(panel));
        EXPECT_FALSE(IsWindowVisible(panel));
        EXPECT_EQ(nullptr, GetParent(panel));
        EXPECT_EQ(static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS), GetClassLongW(panel, GCL_STYLE));
        EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), reinterpret_cast<HCURSOR>(GetClassLongPtrW(panel, GCLP_HCURSOR)));

        CComPtr<IUnknown> spGot;
        CComQIPtr<IObjectWithSite> spWithSite(spPlugin);
        ASSERT_EQ(S_OK, spWithSite->GetSite(IID_IPanelMetrics, reinterpret_cast<void**>(&spGot)));
        EXPECT_TRUE(spGot.IsEqualObject(spSite));

        // Detach: the window and the engine go; the list stays the host's.
        ASSERT_EQ(S_OK, Attach(spPlugin, nullptr));
        EXPECT_FALSE(IsWindow(panel));
        EXPECT_EQ(nullptr, plugin->GetEngine());
        EXPECT_EQ(enginesBefore, EngineWindows());
        spGot.Release();
        EXPECT_EQ(E_FAIL, spWithSite->GetSite(IID_IUnknown, reinterpret_cast<void**>(&spGot)));
        EXPECT_EQ(nullptr, spGot.p);
        CComPtr<IPanelHelper> spHelper;
        ASSERT_EQ(S_OK, spPlugin->QueryInterface(IID_IPanelHelper, reinterpret_cast<void**>(&spHelper)));
        spHelper->RemoveAllItems();

        // Attached again to the emptied panel: a new engine and the hint, once.
        ASSERT_EQ(S_OK, Attach(spPlugin, spSite));
        EXPECT_NE(nullptr, plugin->GetEngine());
        EXPECT_EQ(1u, Listed(spPlugin).size());
        spHelper->RemoveAllItems();
        ASSERT_EQ(S_OK, Attach(spPlugin, nullptr));
        EXPECT_EQ(enginesBefore, EngineWindows());
    }
}

TEST_F(PluginTest, ASiteWithoutTalkServiceLeavesTheObjectHalfAttached) {
    const struct {
        bool services;
        HRESULT expected;
    } cases[] = {{false, E_NOINTERFACE}, {true, E_NOINTERFACE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.services ? "service provider without talk" : "no service provider");
        CPlugin* plugin = nullptr;
        CComPtr<IUnknown> spPlugin = MakePlugin(&plugin);
        CTestSite::Options options;
        options.services = c.services;
        options.talk = false;
        CComPtr<IUnknown> spSite = CTestSite::Make(options);
        const int enginesBefore = EngineWindows();
        EXPECT_EQ(c.expected, Attach(spPlugin, spSite));

        CComPtr<IHostPanelState> spState = PanelOf(spPlugin);
        CComBSTR title, about;
        spState->GetTitle(&title);
        spState->GetAboutText(&about);
        EXPECT_EQ(L"Dromlet", Text(title));
        EXPECT_EQ(0u, Text(about).find(L"Dromlet 1.0b"));
        CComPtr<IPicture> spSmall, spLarge;
        spState->GetIcons(&spSmall, &spLarge);
        EXPECT_TRUE(spSmall && spLarge);
        EXPECT_TRUE(Listed(spPlugin).empty());
        EXPECT_EQ(nullptr, plugin->GetEngine());
        EXPECT_EQ(enginesBefore, EngineWindows());
        EXPECT_EQ(nullptr, plugin->m_hWnd);
        // The site is kept.
        CComPtr<IUnknown> spGot;
        CComQIPtr<IObjectWithSite> spWithSite(spPlugin);
        EXPECT_EQ(S_OK, spWithSite->GetSite(IID_IUnknown, reinterpret_cast<void**>(&spGot)));
        EXPECT_EQ(S_OK, Attach(spPlugin, nullptr));
    }
}

TEST_F(PluginTest, TheEngineGoesOnceWhetherDetachedFirstOrNot) {
    CComPtr<IUnknown> spSite = CTestSite::Make({});
    const int enginesBefore = EngineWindows();
    const LONG locksBefore = AtlGetModule()->GetLockCount();
    for (bool detachFirst : {true, false}) {
        SCOPED_TRACE(detachFirst ? "detached first" : "released while attached");
        CComPtr<IUnknown> spPlugin = MakePlugin();
        ASSERT_EQ(S_OK, Attach(spPlugin, spSite));
        EXPECT_EQ(enginesBefore + 1, EngineWindows());
        CComPtr<IPanelHelper> spHelper;
        ASSERT_EQ(S_OK, spPlugin->QueryInterface(IID_IPanelHelper, reinterpret_cast<void**>(&spHelper)));
        spHelper->RemoveAllItems();  // the hint's site is the plug-in
        spHelper.Release();
        if (detachFirst) {
            ASSERT_EQ(S_OK, Attach(spPlugin, nullptr));
            EXPECT_EQ(enginesBefore, EngineWindows());
        }
        spPlugin.Release();  // the final release; a second deletion would crash here
        EXPECT_EQ(enginesBefore, EngineWindows());
        EXPECT_EQ(locksBefore, AtlGetModule()->GetLockCount());
        EXPECT_EQ(S_OK, HostCanUnloadNow());  // its panel helper and hint item went with it
    }
}

TEST_F(PluginTest, AStreamTheEngineHandedOutOutlivesTheDetach) {
    CPlugin* plugin = nullptr;
    CComPtr<IUnknown> spPlugin = MakePlugin(&plugin);
    CComPtr<IUnknown> spSite = CTestSite::Make({});
    ASSERT_EQ(S_OK, Attach(spPlugin, spSite));
    ASSERT_NE(nullptr, plugin->GetEngine());
    // What a payload item holds while it sends.
    std::unique_ptr<p2p::StreamInterface> stream(
        plugin->GetEngine()->CreateTunnel(p2p::Jid("friend@example.com/sidebar"), "<file title='a' size='1'/>"));
    ASSERT_TRUE(stream);
    int events = 0;
    struct CCounter : public p2p::has_slots<> {
        int* count;
        void OnEvent(p2p::StreamInterface*, int, int) { ++*count; }
    } counter;
    counter.count = &events;
    stream->SignalEvent.connect(&counter, &CCounter::OnEvent);

    CComQIPtr<IPanelHelper> spHelper(spPlugin);
    spHelper->RemoveAllItems();
    ASSERT_EQ(S_OK, Attach(spPlugin, nullptr));
    // The stream answers errors and raises nothing once its engine is gone.
    char byte = 'x';
    size_t moved = 0;
    int error = 0;
    EXPECT_EQ(p2p::SR_ERROR, stream->Write(&byte, 1, &moved, &error));
    EXPECT_EQ(10053, error);
    EXPECT_EQ(p2p::SR_ERROR, stream->Read(&byte, 1, &moved, &error));
    stream->Close();
    stream.reset();
    EXPECT_EQ(0, events);
}

TEST_F(PluginTest, ItemsGoOnTopTheHintGoesAndComesBack) {
    CPlugin* plugin = nullptr;
    CComPtr<IUnknown> spPlugin = MakePlugin(&plugin);
    CComPtr<IUnknown> spSite = CTestSite::Make({});
    ASSERT_EQ(S_OK, Attach(spPlugin, spSite));
    const CComPtr<IUnknown> spHint = Listed(spPlugin).at(0);

    CTestListItem* first = nullptr;
    CComPtr<IUnknown> spFirst = CTestListItem::Make(&first);
    ASSERT_EQ(S_OK, plugin->AddItem(spFirst));
    auto listed = Listed(spPlugin);
    ASSERT_EQ(1u, listed.size());
    EXPECT_TRUE(listed[0].IsEqualObject(spFirst));
    CComPtr<IUnknown> spFirstSite(first->Site());
    EXPECT_TRUE(spFirstSite.IsEqualObject(spPlugin));  // its Remove reaches IItemContainer

    CComPtr<IUnknown> spSecond = CTestListItem::Make();
    ASSERT_EQ(S_OK, plugin->AddItem(spSecond));
    listed = Listed(spPlugin);
    ASSERT_EQ(2u, listed.size());
    EXPECT_TRUE(listed[0].IsEqualObject(spSecond));
    EXPECT_TRUE(listed[1].IsEqualObject(spFirst));

    // Removing one of two leaves the hint away; the last brings it back.
    Remove(spPlugin, spSecond);
    listed = Listed(spPlugin);
    ASSERT_EQ(1u, listed.size());
    EXPECT_TRUE(listed[0].IsEqualObject(spFirst));
    Remove(spPlugin, spSecond);  // already gone: nothing changes
    ASSERT_EQ(1u, Listed(spPlugin).size());
    Remove(spPlugin, spFirst);
    listed = Listed(spPlugin);
    ASSERT_EQ(1u, listed.size());
    EXPECT_TRUE(listed[0].IsEqualObject(spHint));

    // The hint goes again for the next item, and only it is listed with it gone.
    ASSERT_EQ(S_OK, plugin->AddItem(spFirst));
    listed = Listed(spPlugin);
    ASSERT_EQ(1u, listed.size());
    EXPECT_TRUE(listed[0].IsEqualObject(spFirst));

    first->SetSite(nullptr);
    CComQIPtr<IPanelHelper> spHelper(spPlugin);
    spHelper->RemoveAllItems();
    Attach(spPlugin, nullptr);
}

TEST_F(PluginTest, NotificationFourMeasuresAndLaysTheListOut) {
    CPlugin* plugin = nullptr;
    CComPtr<IUnknown> spPlugin = MakePlugin(&plugin);
    CTestSite::Options options;
    options.width = 240;
    options.height = 320;
    CComPtr<IUnknown> spSite = CTestSite::Make(options);
    ASSERT_EQ(S_OK, Attach(spPlugin, spSite));
    const CComPtr<IUnknown> spHint = Listed(spPlugin).at(0);

    // Before the first notification 4 items get no height.
    CComPtr<IUnknown> spFirst = CTestListItem::Make();
    CComPtr<IUnknown> spSecond = CTestListItem::Make();
    ASSERT_EQ(S_OK, plugin->AddItem(spFirst));
    ASSERT_EQ(S_OK, plugin->AddItem(spSecond));
    EXPECT_TRUE(SameRect(BoundsOf(spSecond), 0, 0, 232, 0));
    EXPECT_TRUE(SameRect(BoundsOf(spFirst), 0, 0, 232, 0));

    CComQIPtr<IPluginEvents> spEvents(spPlugin);
    EXPECT_EQ(S_OK, spEvents->OnNotification(3));  // nothing but code 4 is acted on
    EXPECT_TRUE(SameRect(BoundsOf(spFirst), 0, 0, 232, 0));

    ASSERT_EQ(S_OK, spEvents->OnNotification(PLUGIN_NOTIFY_LAYOUT));
    const int height = MeasuredHeight(236) + 8;
    ASSERT_GT(height, 8);
    EXPECT_TRUE(SameRect(BoundsOf(spSecond), 0, 0, 232, height));
    EXPECT_TRUE(SameRect(BoundsOf(spFirst), 0, height, 232, height));
    EXPECT_TRUE(SameRect(BoundsOf(spHint), 0, 0, 236, 320));  // unlisted, still placed
    EXPECT_EQ(2, plugin->LayoutItems(nullptr, nullptr));

    // The rest close up when one goes.
    Remove(spPlugin, spSecond);
    EXPECT_TRUE(SameRect(BoundsOf(spFirst), 0, 0, 232, height));
    CComQIPtr<IPanelHelper> spHelper(spPlugin);
    spHelper->RemoveAllItems();
    Attach(spPlugin, nullptr);
}
