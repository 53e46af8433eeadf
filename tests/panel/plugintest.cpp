/*
 * Gives the plug-in tests a plug-in, a host for it and items to list, and reads back what the
 * plug-in made of them. Readers such as Listed and BoundsOf report a failure as an empty or marked
 * value, so it shows in the test's own comparison. CTestSite answers according to the options
 * given to Make. CPanelHelperGate has to exist before the plug-in creates its PanelHelper, because
 * it stands in for that class from its construction to its destruction.
 */
#include "tests/panel/plugintest.h"

#include "classlib/comvariant.h"

namespace {

// The module of the test program, so that objects hold its lock.
CAtlClassObjectEntry g_objects[] = {
    OBJECT_ENTRY(CLSID_Dromlet, CPlugin),
};
CAtlModule g_module(LIBID_DromletLib, g_objects);

}  // namespace

CComPtr<IUnknown> PluginTest::MakePlugin(CPlugin** plugin) {
    CComPtr<IUnknown> spPlugin;
    if (FAILED(CPlugin::CreatorClass::CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&spPlugin))))
        return nullptr;
    // The identity is the IPluginEvents pointer (first in the map).
    if (plugin) *plugin = static_cast<CPlugin*>(reinterpret_cast<IPluginEvents*>(spPlugin.p));
    return spPlugin;
}

CComPtr<IHostPanelState> PluginTest::PanelOf(IUnknown* plugin) {
    CComQIPtr<IHostPanelState> spState(plugin);
    return spState;
}

std::vector<CComPtr<IUnknown>> PluginTest::Listed(IUnknown* plugin) {
    std::vector<CComPtr<IUnknown>> items;
    CComPtr<IHostPanelState> spState = PanelOf(plugin);
    int count = 0;
    if (!spState || FAILED(spState->GetItemCount(&count))) return items;
    for (int i = 0; i < count; ++i) {
        CComPtr<IUnknown> spItem;
        // The query for IUnknown gets the identity pointer, which COM keeps the same for an
        // object, so tests can compare entries by address. An item that GetItem fails for is left
        // out, and later ones move up.
        if (SUCCEEDED(spState->GetItem(i, &spItem))) items.push_back(CComQIPtr<IUnknown>(spItem.p));
    }
    return items;
}

RECT PluginTest::BoundsOf(IUnknown* item) {
    // These values stay if the item has no IHostContentItemState, and cannot be taken for an empty
    // rectangle at the origin.
    RECT bounds = {-1, -1, -1, -1};
    CComQIPtr<IHostContentItemState> spState(item);
    if (spState) spState->GetBounds(&bounds);
    return bounds;
}

CComBSTR PluginTest::HeadingOf(IUnknown* item) {
    CComBSTR heading;
    CComQIPtr<IContentItem> spContent(item);
    if (spContent) spContent->GetHeading(&heading);
    return heading;
}

// *** CTestTalk ***

CComPtr<ITalkService> CTestTalk::Make() {
    CComObject<CTestTalk>* talk = nullptr;
    if (FAILED(CComObject<CTestTalk>::CreateInstance(&talk))) return nullptr;
    return CComPtr<ITalkService>(talk);
}

STDMETHODIMP CTestTalk::GetFriends(VARIANT* friends) {
    if (!friends) return E_POINTER;
    VariantInit(friends);
    V_VT(friends) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(friends) = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    return V_ARRAY(friends) ? S_OK : E_OUTOFMEMORY;
}

// *** CTestSite ***

CComPtr<IUnknown> CTestSite::Make(const Options& options) {
    CComObject<CTestSite>* site = nullptr;
    if (FAILED(CComObject<CTestSite>::CreateInstance(&site))) return nullptr;
    CComPtr<IUnknown> spSite(site->GetUnknown());
    site->m_options = options;
    // With talk off, m_spTalk stays null and QueryService refuses the service, even where
    // IServiceProvider itself is answered. A talkService in the options wins over a new CTestTalk.
    if (options.talk) site->m_spTalk = options.talkService ? CComPtr<ITalkService>(options.talkService) : CTestTalk::Make();
    return spSite;
}

// The interface map calls this for the two optional interfaces, so an option that is off makes
// QueryInterface fail as if the class lacked the interface. The AddRef is the reference the caller
// gets.
HRESULT CTestSite::QueryOptional(void* object, REFIID iid, void** out) noexcept {
    auto* self = static_cast<CTestSite*>(object);
    *out = nullptr;
    if (IsEqualIID(iid, IID_IServiceProvider) && self->m_options.services)
        *out = static_cast<IServiceProvider*>(self);
    else if (IsEqualIID(iid, IID_IDropSupport) && self->m_options.drops)
        *out = static_cast<IDropSupport*>(self);
    if (!*out) return E_NOINTERFACE;
    self->AddRef();
    return S_OK;
}

STDMETHODIMP CTestSite::GetWidth(int* width) {
    if (!width) return E_POINTER;
    *width = m_options.width;
    return S_OK;
}

STDMETHODIMP CTestSite::GetHeight(int* height) {
    if (!height) return E_POINTER;
    *height = m_options.height;
    return S_OK;
}

STDMETHODIMP CTestSite::QueryService(REFGUID service, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(service, SID_TalkService) || !m_spTalk) return E_NOINTERFACE;
    return m_spTalk->QueryInterface(iid, out);
}

// *** CTestListItem ***

CComPtr<IUnknown> CTestListItem::Make(CTestListItem** item) {
    CComObject<CTestListItem>* object = nullptr;
    if (FAILED(CComObject<CTestListItem>::CreateInstance(&object))) return nullptr;
    // No reference goes with this pointer; it is good only while the returned one or another
    // reference keeps the item alive.
    if (item) *item = object;
    return CComPtr<IUnknown>(object->GetUnknown());
}

STDMETHODIMP CTestListItem::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_NULL;
    return S_OK;
}

// *** CPanelHelperGate ***

class CPanelHelperGate::CFactory : public CComObjectRoot, public IClassFactory {
public:
    BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override {
        if (m_gate->refuse) {
            ++m_gate->refused;
            if (out) *out = nullptr;
            return E_OUTOFMEMORY;
        }
        // Counted before the real class is asked, so a creation that fails there counts too.
        ++m_gate->created;
        return m_gate->m_spReal->CreateInstance(outer, iid, out);
    }
    STDMETHOD(LockServer)(BOOL /*lock*/) override { return S_OK; }

    CPanelHelperGate* m_gate = nullptr;
};

CPanelHelperGate::CPanelHelperGate() {
    // The real factory must be fetched before the gate registers: afterwards the same lookup would
    // find the gate, and CreateInstance would call itself without end.
    HRESULT hr = CoGetClassObject(CLSID_PanelHelper, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&m_spReal));
    EXPECT_EQ(S_OK, hr) << "SidebarHost.dll is not registered";
    CComObject<CFactory>* factory = nullptr;
    if (FAILED(CComObject<CFactory>::CreateInstance(&factory))) return;
    m_spGate = factory;
    // Set before registration, since a creation can arrive as soon as the class object is
    // registered and would use m_gate.
    factory->m_gate = this;
    hr = CoRegisterClassObject(CLSID_PanelHelper, m_spGate, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    EXPECT_EQ(S_OK, hr);
}

CPanelHelperGate::~CPanelHelperGate() {
    if (m_cookie) CoRevokeClassObject(m_cookie);
}

// *** EngineWindows ***

namespace {
BOOL CALLBACK CountEngineWindow(HWND window, LPARAM count) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, ARRAYSIZE(name));
    if (wcscmp(name, L"Dummy") == 0) ++*reinterpret_cast<int*>(count);
    return TRUE;
}
}  // namespace

int EngineWindows() {
    int count = 0;
    // Visits the thread's top-level windows, not their children, and none of another thread.
    EnumThreadWindows(GetCurrentThreadId(), &CountEngineWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}
