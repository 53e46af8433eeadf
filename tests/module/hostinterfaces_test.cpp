// The host's interfaces and Dromlet's own, checked the way a foreign caller
// uses them: each method is called through its raw vtable slot with the
// arguments the host passes, and the object records which method ran and
// what arrived. IIDs are compared with their registry-form text.
#include "module/dromletinterfaces.h"

#include "classlib/atlstring.h"
#include "items/detailsview.h"
#include "items/shareditem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

void PrintTo(const GUID& guid, std::ostream* os) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    for (const wchar_t* c = text; *c; ++c) *os << static_cast<char>(*c);
}

namespace {

// ---------------------------------------------------------------------------
// Recording what a slot reached

struct CallRecord {
    std::string method;
    std::vector<uintptr_t> args;
};
CallRecord g_last;

// Every argument reduced to one word, so that a table can state it.
template <class T>
uintptr_t Word(T* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
uintptr_t Word(T value) { return static_cast<uintptr_t>(value); }
uintptr_t Word(const VARIANT& value) { return static_cast<uintptr_t>(V_I4(&value)); }

template <class... A>
HRESULT Hit(const char* method, A... args) {
    g_last = {method, {Word(args)...}};
    return S_OK;
}

// The value a test passes as argument i: 0xA1, 0xA2, ... in the argument's
// own type. Pointers are never followed by the recording objects.
constexpr uintptr_t kFirstArg = 0xA1;

template <class T>
T Arg(uintptr_t value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(value);
    } else if constexpr (std::is_same_v<T, VARIANT>) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = static_cast<LONG>(value);
        return v;
    } else {
        return static_cast<T>(value);
    }
}

template <class R, class... A, size_t... I>
void CallSlot(IUnknown* object, int slot, std::index_sequence<I...>) {
    using Method = R(STDMETHODCALLTYPE*)(IUnknown*, A...);
    void** vtable = *reinterpret_cast<void***>(object);
    reinterpret_cast<Method>(vtable[slot])(object, Arg<A>(kFirstArg + I)...);
}

template <class R, class... A>
void Call(IUnknown* object, int slot) {
    CallSlot<R, A...>(object, slot, std::index_sequence_for<A...>{});
}

// One row of the table: the method expected at a slot and how the host
// calls it.
struct Method {
    int slot;
    std::string name;
    void (*call)(IUnknown* object, int slot);
    size_t argCount;
};

template <class... A>
Method HResultMethod(int slot, const char* name) { return {slot, name, &Call<HRESULT, A...>, sizeof...(A)}; }
template <class... A>
Method VoidMethod(int slot, const char* name) { return {slot, name, &Call<void, A...>, sizeof...(A)}; }

// The name as the compiler sees it (windows.h turns SendMessage into
// SendMessageW in the declaration too).
#define NAME_TEXT(name) #name
#define EXPANDED_NAME(name) NAME_TEXT(name)
#define METHOD(slot, name, ...) HResultMethod<__VA_ARGS__>(slot, EXPANDED_NAME(name))
#define VOID_METHOD(slot, name, ...) VoidMethod<__VA_ARGS__>(slot, EXPANDED_NAME(name))

// ---------------------------------------------------------------------------
// Objects that implement each interface and record every call

template <class T>
class CRecorder : public T {
public:
    STDMETHODIMP QueryInterface(REFIID /*iid*/, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

#define RESERVED(n) \
    STDMETHODIMP Reserved##n() override { return Hit(__func__); }
#define RESERVED_3_TO_6 RESERVED(3) RESERVED(4) RESERVED(5) RESERVED(6)

class CComponentRegistrationRecorder : public CRecorder<IComponentRegistration> {
public:
    RESERVED_3_TO_6
    STDMETHODIMP RegisterComponent(BSTR clsid, VARIANT values) override { return Hit(__func__, clsid, values); }
    STDMETHODIMP GetRegistration(BSTR type, IUnknown** registration) override {
        return Hit(__func__, type, registration);
    }
    STDMETHODIMP Finish() override { return Hit(__func__); }
    STDMETHODIMP UnregisterComponent(BSTR clsid) override { return Hit(__func__, clsid); }
};

class CDisplayPluginRegistrationRecorder : public CRecorder<IDisplayPluginRegistration> {
public:
    RESERVED_3_TO_6
    STDMETHODIMP Register(BSTR clsid, int value) override { return Hit(__func__, clsid, value); }
};

class CPanelHelperRecorder : public CRecorder<IPanelHelper> {
public:
    RESERVED_3_TO_6
    STDMETHODIMP SetTitle(BSTR title) override { return Hit(__func__, title); }
    STDMETHODIMP SetOptions(int first, int second) override { return Hit(__func__, first, second); }
    STDMETHODIMP SetIcons(IPicture* smallIcon, IPicture* largeIcon) override {
        return Hit(__func__, smallIcon, largeIcon);
    }
    STDMETHODIMP SetAboutText(BSTR text) override { return Hit(__func__, text); }
    STDMETHODIMP AddItem(IUnknown* item, int flags) override { return Hit(__func__, item, flags); }
    STDMETHODIMP RemoveItem(IUnknown* item) override { return Hit(__func__, item); }
    STDMETHODIMP RemoveAllItems() override { return Hit(__func__); }
    STDMETHODIMP GetItems(VARIANT* items) override { return Hit(__func__, items); }
};

class CPanelMetricsRecorder : public CRecorder<IPanelMetrics> {
public:
    RESERVED_3_TO_6
    RESERVED(7) RESERVED(8) RESERVED(9) RESERVED(10) RESERVED(11) RESERVED(12)
    RESERVED(13) RESERVED(14) RESERVED(15) RESERVED(16) RESERVED(17) RESERVED(18)
    STDMETHODIMP GetWidth(int* width) override { return Hit(__func__, width); }
    STDMETHODIMP GetHeight(int* height) override { return Hit(__func__, height); }
};

class CPluginEventsRecorder : public CRecorder<IPluginEvents> {
public:
    STDMETHODIMP Reserved3(LONG_PTR a) override { return Hit(__func__, a); }
    STDMETHODIMP OnNotification(int code) override { return Hit(__func__, code); }
    STDMETHODIMP Reserved5(LONG_PTR a, LONG_PTR b) override { return Hit(__func__, a, b); }
    STDMETHODIMP Reserved6(LONG_PTR a, LONG_PTR b) override { return Hit(__func__, a, b); }
    STDMETHODIMP OnTalkMessage(IUnknown* from, BSTR text) override { return Hit(__func__, from, text); }
    STDMETHODIMP Reserved8(LONG_PTR a) override { return Hit(__func__, a); }
};

class CContentItemRecorder : public CRecorder<IContentItemEx> {
public:
    RESERVED_3_TO_6
    STDMETHODIMP SetSmallImage(IPicture* image) override { return Hit(__func__, image); }
    RESERVED(8)
    STDMETHODIMP SetLargeImage(IPicture* image) override { return Hit(__func__, image); }
    RESERVED(10) RESERVED(11) RESERVED(12)
    STDMETHODIMP SetHeading(BSTR heading) override { return Hit(__func__, heading); }
    STDMETHODIMP GetHeading(BSTR* heading) override { return Hit(__func__, heading); }
    STDMETHODIMP SetSubtitle(BSTR subtitle) override { return Hit(__func__, subtitle); }
    RESERVED(16)
    STDMETHODIMP SetStatus(BSTR status) override { return Hit(__func__, status); }
    RESERVED(18) RESERVED(19) RESERVED(20)
    STDMETHODIMP SetItemFlags(int flags) override { return Hit(__func__, flags); }
    RESERVED(22)
    STDMETHODIMP SetDisplayFlags(int flags) override { return Hit(__func__, flags); }
    STDMETHODIMP SetSnippet(BSTR snippet) override { return Hit(__func__, snippet); }
    RESERVED(25) RESERVED(26) RESERVED(27) RESERVED(28) RESERVED(29)
    RESERVED(30) RESERVED(31) RESERVED(32) RESERVED(33) RESERVED(34)
    STDMETHODIMP SetSource(BSTR source) override { return Hit(__func__, source); }
    STDMETHODIMP SetTimeCreated(DATE time) override { return Hit(__func__, time); }
};

class CContentItemMeasureRecorder : public CRecorder<IContentItemMeasure> {
public:
    RESERVED(3)
    STDMETHODIMP GetHeight(int flags, HDC hdc, int width, int* height) override {
        return Hit(__func__, flags, hdc, width, height);
    }
};

class CContentItemPlacementRecorder : public CRecorder<IContentItemPlacement> {
public:
    RESERVED_3_TO_6
    RESERVED(7) RESERVED(8) RESERVED(9) RESERVED(10) RESERVED(11) RESERVED(12)
    RESERVED(13) RESERVED(14) RESERVED(15) RESERVED(16) RESERVED(17) RESERVED(18)
    RESERVED(19) RESERVED(20) RESERVED(21) RESERVED(22) RESERVED(23) RESERVED(24)
    RESERVED(25) RESERVED(26) RESERVED(27) RESERVED(28) RESERVED(29) RESERVED(30)
    RESERVED(31) RESERVED(32)
    STDMETHODIMP SetBounds(int x, int y, int width, int height) override {
        return Hit(__func__, x, y, width, height);
    }
};

class CContentItemCallbacksRecorder : public CRecorder<IContentItemCallbacks> {
public:
    STDMETHODIMP Draw(int flags, HDC hdc, const RECT* rect) override { return Hit(__func__, flags, hdc, rect); }
    STDMETHODIMP GetHeight(int flags, HDC hdc, int width, int* height) override {
        return Hit(__func__, flags, hdc, width, height);
    }
    STDMETHODIMP Open() override { return Hit(__func__); }
    RESERVED(6)
    STDMETHODIMP Reserved7(LONG_PTR a, LONG_PTR b, LONG_PTR c, LONG_PTR d) override {
        return Hit(__func__, a, b, c, d);
    }
    STDMETHODIMP CreateDetailsView(BSTR* title, int* flags, IUnknown** view, VARIANT_BOOL* cancel) override {
        return Hit(__func__, title, flags, view, cancel);
    }
    STDMETHODIMP Reserved9(LONG_PTR a) override { return Hit(__func__, a); }
    STDMETHODIMP OnRemoving(VARIANT_BOOL* cancel) override { return Hit(__func__, cancel); }
};

class CTalkServiceRecorder : public CRecorder<ITalkService> {
public:
    RESERVED_3_TO_6
    STDMETHODIMP SendMessage(BSTR to, BSTR text) override { return Hit(__func__, to, text); }
    RESERVED(8)
    STDMETHODIMP GetFriends(VARIANT* friends) override { return Hit(__func__, friends); }
};

class CFriendRecorder : public CRecorder<IFriend> {
public:
    RESERVED_3_TO_6
    STDMETHODIMP GetDisplayName(BSTR* name) override { return Hit(__func__, name); }
    STDMETHODIMP GetAddress(BSTR* address) override { return Hit(__func__, address); }
    RESERVED(9)
    STDMETHODIMP IsShareable(VARIANT_BOOL* shareable) override { return Hit(__func__, shareable); }
    STDMETHODIMP GetImageIndex(int* image) override { return Hit(__func__, image); }
};

class CSharedItemRecorder : public CRecorder<ISharedItem> {
public:
    STDMETHODIMP Describe(IUnknown* friendObject, p2p::XmlElement** element, bool* needsTunnel) override {
        return Hit(__func__, friendObject, element, needsTunnel);
    }
    STDMETHODIMP Send(IUnknown* friendObject, p2p::XmlElement* element, p2p::StreamInterface* stream) override {
        return Hit(__func__, friendObject, element, stream);
    }
    STDMETHODIMP UpdateFromView(IUnknown* view) override { return Hit(__func__, view); }
};

class CItemContainerRecorder : public CRecorder<IItemContainer> {
public:
    STDMETHODIMP_(void) RemoveItem(IUnknown* item) override { Hit(__func__, item); }
};

class CDetailsViewRecorder : public CRecorder<IDetailsView> {
public:
    STDMETHODIMP SetFlags(const int* flags) override { return Hit(__func__, flags); }
    void SetText(const CString& text) override {
        Hit(__func__, &text);
        m_text = text;
    }
    const CString& GetText() override {
        Hit(__func__);
        return m_text;
    }

    CString m_text;
};

CComponentRegistrationRecorder g_componentRegistration;
CDisplayPluginRegistrationRecorder g_displayPluginRegistration;
CPanelHelperRecorder g_panelHelper;
CPanelMetricsRecorder g_panelMetrics;
CPluginEventsRecorder g_pluginEvents;
CContentItemRecorder g_contentItem;
CContentItemMeasureRecorder g_contentItemMeasure;
CContentItemPlacementRecorder g_contentItemPlacement;
CContentItemCallbacksRecorder g_contentItemCallbacks;
CTalkServiceRecorder g_talkService;
CFriendRecorder g_friend;
CSharedItemRecorder g_sharedItem;
CItemContainerRecorder g_itemContainer;
CDetailsViewRecorder g_detailsView;

// ---------------------------------------------------------------------------
// The positions. Every slot from 3 to the last one is called; a slot that
// the table does not name holds the placeholder ReservedN without arguments.

struct InterfaceCase {
    const char* name;
    IUnknown* object;
    int lastSlot;
    std::vector<Method> methods;
};

const std::vector<InterfaceCase>& InterfaceCases() {
    static const std::vector<InterfaceCase> cases = {
        {"IComponentRegistration", static_cast<IComponentRegistration*>(&g_componentRegistration), 10,
         {METHOD(7, RegisterComponent, BSTR, VARIANT), METHOD(8, GetRegistration, BSTR, IUnknown**),
          METHOD(9, Finish), METHOD(10, UnregisterComponent, BSTR)}},
        {"IDisplayPluginRegistration", static_cast<IDisplayPluginRegistration*>(&g_displayPluginRegistration), 7,
         {METHOD(7, Register, BSTR, int)}},
        {"IPanelHelper", static_cast<IPanelHelper*>(&g_panelHelper), 14,
         {METHOD(7, SetTitle, BSTR), METHOD(8, SetOptions, int, int), METHOD(9, SetIcons, IPicture*, IPicture*),
          METHOD(10, SetAboutText, BSTR), METHOD(11, AddItem, IUnknown*, int), METHOD(12, RemoveItem, IUnknown*),
          METHOD(13, RemoveAllItems), METHOD(14, GetItems, VARIANT*)}},
        {"IPanelMetrics", static_cast<IPanelMetrics*>(&g_panelMetrics), 20,
         {METHOD(19, GetWidth, int*), METHOD(20, GetHeight, int*)}},
        {"IPluginEvents", static_cast<IPluginEvents*>(&g_pluginEvents), 8,
         {METHOD(3, Reserved3, LONG_PTR), METHOD(4, OnNotification, int),
          METHOD(5, Reserved5, LONG_PTR, LONG_PTR), METHOD(6, Reserved6, LONG_PTR, LONG_PTR),
          METHOD(7, OnTalkMessage, IUnknown*, BSTR), METHOD(8, Reserved8, LONG_PTR)}},
        {"IContentItem", static_cast<IContentItem*>(&g_contentItem), 24,
         {METHOD(7, SetSmallImage, IPicture*), METHOD(9, SetLargeImage, IPicture*), METHOD(13, SetHeading, BSTR),
          METHOD(14, GetHeading, BSTR*), METHOD(15, SetSubtitle, BSTR), METHOD(17, SetStatus, BSTR),
          METHOD(21, SetItemFlags, int), METHOD(23, SetDisplayFlags, int), METHOD(24, SetSnippet, BSTR)}},
        {"IContentItemEx", static_cast<IContentItemEx*>(&g_contentItem), 36,
         {METHOD(7, SetSmallImage, IPicture*), METHOD(9, SetLargeImage, IPicture*), METHOD(13, SetHeading, BSTR),
          METHOD(14, GetHeading, BSTR*), METHOD(15, SetSubtitle, BSTR), METHOD(17, SetStatus, BSTR),
          METHOD(21, SetItemFlags, int), METHOD(23, SetDisplayFlags, int), METHOD(24, SetSnippet, BSTR),
          METHOD(35, SetSource, BSTR), METHOD(36, SetTimeCreated, DATE)}},
        {"IContentItemMeasure", static_cast<IContentItemMeasure*>(&g_contentItemMeasure), 4,
         {METHOD(4, GetHeight, int, HDC, int, int*)}},
        {"IContentItemPlacement", static_cast<IContentItemPlacement*>(&g_contentItemPlacement), 33,
         {METHOD(33, SetBounds, int, int, int, int)}},
        {"IContentItemCallbacks", static_cast<IContentItemCallbacks*>(&g_contentItemCallbacks), 10,
         {METHOD(3, Draw, int, HDC, const RECT*), METHOD(4, GetHeight, int, HDC, int, int*), METHOD(5, Open),
          METHOD(7, Reserved7, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR),
          METHOD(8, CreateDetailsView, BSTR*, int*, IUnknown**, VARIANT_BOOL*), METHOD(9, Reserved9, LONG_PTR),
          METHOD(10, OnRemoving, VARIANT_BOOL*)}},
        {"IDetailsViewFlags", static_cast<IDetailsViewFlags*>(&g_detailsView), 3,
         {METHOD(3, SetFlags, const int*)}},
        {"ITalkService", static_cast<ITalkService*>(&g_talkService), 9,
         {METHOD(7, SendMessage, BSTR, BSTR), METHOD(9, GetFriends, VARIANT*)}},
        {"IFriend", static_cast<IFriend*>(&g_friend), 11,
         {METHOD(7, GetDisplayName, BSTR*), METHOD(8, GetAddress, BSTR*), METHOD(10, IsShareable, VARIANT_BOOL*),
          METHOD(11, GetImageIndex, int*)}},
        {"ISharedItem", static_cast<ISharedItem*>(&g_sharedItem), 5,
         {METHOD(3, Describe, IUnknown*, p2p::XmlElement**, bool*),
          METHOD(4, Send, IUnknown*, p2p::XmlElement*, p2p::StreamInterface*), METHOD(5, UpdateFromView, IUnknown*)}},
        {"IItemContainer", static_cast<IItemContainer*>(&g_itemContainer), 3,
         {VOID_METHOD(3, RemoveItem, IUnknown*)}},
    };
    return cases;
}

class InterfacePositions : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(InterfacePositions, EverySlotReachesItsMethodWithItsArguments) {
    const InterfaceCase& itf = GetParam();
    for (int slot = 3; slot <= itf.lastSlot; ++slot) {
        Method expected = HResultMethod<>(slot, ("Reserved" + std::to_string(slot)).c_str());
        for (const Method& method : itf.methods) {
            if (method.slot == slot) expected = method;
        }
        std::vector<uintptr_t> args;
        for (size_t i = 0; i < expected.argCount; ++i) args.push_back(kFirstArg + i);

        g_last = {};
        expected.call(itf.object, slot);
        EXPECT_EQ(g_last.method, expected.name) << itf.name << " slot " << slot;
        EXPECT_EQ(g_last.args, args) << itf.name << "::" << expected.name;
    }
}

INSTANTIATE_TEST_SUITE_P(All, InterfacePositions, ::testing::ValuesIn(InterfaceCases()),
                         [](const ::testing::TestParamInfo<InterfaceCase>& info) { return info.param.name; });

// IDetailsView adds plain member calls (thiscall) after SetFlags.
TEST(DetailsViewPositions, TextCallsFollowSetFlags) {
    IDetailsView* view = &g_detailsView;
    void** vtable = *reinterpret_cast<void***>(view);
    using SetText = void(__thiscall*)(IDetailsView*, const CString&);
    using GetText = const CString&(__thiscall*)(IDetailsView*);

    CString text(L"Edited text");
    reinterpret_cast<SetText>(vtable[4])(view, text);
    EXPECT_EQ(g_last.method, "SetText");
    EXPECT_EQ(g_last.args, std::vector<uintptr_t>{Word(&text)});
    EXPECT_EQ(g_detailsView.m_text, text);

    const CString& got = reinterpret_cast<GetText>(vtable[5])(view);
    EXPECT_EQ(g_last.method, "GetText");
    EXPECT_EQ(&got, &g_detailsView.m_text);
}

// An implementer writes only the methods it gives a meaning; the
// placeholders answer E_NOTIMPL and touch nothing.
TEST(Placeholders, AnswerNotImplementedUnlessOverridden) {
    class CMeasureOnly : public CRecorder<IContentItemMeasure> {
    public:
        STDMETHODIMP GetHeight(int /*flags*/, HDC /*hdc*/, int /*width*/, int* height) override {
            *height = 20;
            return S_OK;
        }
    } measure;
    class CEventsOnly : public CRecorder<IPluginEvents> {
    public:
        STDMETHODIMP OnNotification(int /*code*/) override { return S_OK; }
        STDMETHODIMP OnTalkMessage(IUnknown* /*from*/, BSTR /*text*/) override { return S_OK; }
    } events;

    void** measureSlots = *reinterpret_cast<void***>(static_cast<IContentItemMeasure*>(&measure));
    EXPECT_EQ(reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(IUnknown*)>(measureSlots[3])(&measure), E_NOTIMPL);
    int height = 0;
    EXPECT_EQ(measure.GetHeight(0, nullptr, 100, &height), S_OK);
    EXPECT_EQ(height, 20);

    // The host pushes arguments to these; the callee must pop them all, or
    // the caller's stack would be off after the call.
    EXPECT_EQ(events.Reserved3(1), E_NOTIMPL);
    EXPECT_EQ(events.Reserved5(1, 2), E_NOTIMPL);
    EXPECT_EQ(events.Reserved6(1, 2), E_NOTIMPL);
    EXPECT_EQ(events.Reserved8(1), E_NOTIMPL);
}

// ---------------------------------------------------------------------------
// IIDs, CLSIDs and shapes

struct GuidCase {
    const char* name;
    GUID declared;
    GUID uuidof;  // __uuidof of the interface; the declared value for a class
    const wchar_t* text;
};

class Guids : public ::testing::TestWithParam<GuidCase> {};

TEST_P(Guids, MatchTheirRegistryText) {
    const GuidCase& guid = GetParam();
    GUID parsed = {};
    ASSERT_EQ(IIDFromString(guid.text, &parsed), S_OK) << guid.name;
    EXPECT_EQ(guid.declared, parsed);
    EXPECT_EQ(guid.uuidof, parsed);
}

#define INTERFACE_GUID(itf, text) GuidCase{#itf, IID_##itf, __uuidof(itf), text}
#define CLASS_GUID(name, guid, text) GuidCase{name, guid, guid, text}

INSTANTIATE_TEST_SUITE_P(
    All, Guids,
    ::testing::Values(
        INTERFACE_GUID(IContentItem, L"{666677EB-2C7A-4393-ABB1-A5994E8D09CB}"),
        INTERFACE_GUID(IContentItemEx, L"{A9EC4AB3-7F13-42DF-A092-38BDFBC2CC2D}"),
        INTERFACE_GUID(IContentItemMeasure, L"{0F561F9B-1706-43DE-A9BB-4DC5D047A100}"),
        INTERFACE_GUID(IContentItemPlacement, L"{EB959B93-5C03-4267-9441-660A05DBB89F}"),
        INTERFACE_GUID(IPanelHelper, L"{5E72293F-05C2-4C1A-8E4E-3158EC3D8574}"),
        INTERFACE_GUID(IPanelMetrics, L"{E7C0BEB7-446B-43BF-83E3-5EC37A9DBCC8}"),
        INTERFACE_GUID(IDropSupport, L"{8F549279-DE9A-4250-A985-4D9B7ECD48B6}"),
        INTERFACE_GUID(ITalkService, L"{817BB97F-AF26-44F0-B1FA-341D5A114AEB}"),
        CLASS_GUID("SID_TalkService", SID_TalkService, L"{817BB97F-AF26-44F0-B1FA-341D5A114AEB}"),
        INTERFACE_GUID(IFriend, L"{E4853C4B-43EB-41DE-A0B1-B5B97C31CB0A}"),
        INTERFACE_GUID(IComponentRegistration, L"{B7BC8A9B-DC73-42D4-AB7D-17178619C8E4}"),
        INTERFACE_GUID(IPluginEvents, L"{047ED090-1514-4731-9452-C1147CF8FC15}"),
        CLASS_GUID("IPluginEvents2", IID_IPluginEvents2, L"{74C3F045-6808-48ED-BAAC-18F2403F36B1}"),
        INTERFACE_GUID(IContentItemCallbacks, L"{2BF1B7EE-DC5C-4F05-8DFA-273D6C199567}"),
        INTERFACE_GUID(IDetailsViewFlags, L"{9B841DB1-64FB-4A01-993D-2A053D2A3987}"),
        CLASS_GUID("ComponentRegistration", CLSID_ComponentRegistration, L"{AC129136-EB1C-4FFF-B0A2-6D6761BE4138}"),
        CLASS_GUID("PanelHelper", CLSID_PanelHelper, L"{77679773-B804-400F-9C88-598CDD099E2F}"),
        CLASS_GUID("ContentItemHelper", CLSID_ContentItemHelper, L"{E622966D-28A0-43C2-A5B8-0CAF622A6711}"),
        INTERFACE_GUID(ISharedItem, L"{23EA982B-BDA3-4254-88AB-59F23673D715}"),
        INTERFACE_GUID(IItemContainer, L"{0EDE318C-E1D7-486C-A39D-46F783B0834D}"),
        INTERFACE_GUID(IDetailsView, L"{7BCAFC98-ACA6-4DF3-A558-9C26BC58F896}")),
    [](const ::testing::TestParamInfo<GuidCase>& info) { return std::string(info.param.name); });

// Each interface is one vtable pointer on top of its base.
template <class I, class Base>
constexpr bool kIsInterfaceOn = std::is_abstract_v<I> && std::is_base_of_v<Base, I> && sizeof(I) == sizeof(void*);

static_assert(kIsInterfaceOn<IComponentRegistration, IUnknown>);
static_assert(kIsInterfaceOn<IDisplayPluginRegistration, IUnknown>);
static_assert(kIsInterfaceOn<IPanelHelper, IUnknown>);
static_assert(kIsInterfaceOn<IPanelMetrics, IUnknown>);
static_assert(kIsInterfaceOn<IDropSupport, IUnknown>);
static_assert(kIsInterfaceOn<IPluginEvents, IUnknown>);
static_assert(kIsInterfaceOn<IContentItem, IUnknown>);
static_assert(kIsInterfaceOn<IContentItemEx, IContentItem>);
static_assert(kIsInterfaceOn<IContentItemMeasure, IUnknown>);
static_assert(kIsInterfaceOn<IContentItemPlacement, IUnknown>);
static_assert(kIsInterfaceOn<IContentItemCallbacks, IUnknown>);
static_assert(kIsInterfaceOn<IDetailsViewFlags, IUnknown>);
static_assert(kIsInterfaceOn<ITalkService, IUnknown>);
static_assert(kIsInterfaceOn<IFriend, IUnknown>);
static_assert(kIsInterfaceOn<ISharedItem, IUnknown>);
static_assert(kIsInterfaceOn<IItemContainer, IUnknown>);
static_assert(kIsInterfaceOn<IDetailsView, IDetailsViewFlags>);

}  // namespace
