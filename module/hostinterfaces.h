// The sidebar host's COM interfaces and classes, as Dromlet uses them.
//
// The host is a closed platform: what is declared here is the part of it
// that Dromlet calls or implements, each method at the vtable position the
// host gives it. Every interface derives from IUnknown, whose three methods
// take positions 0 to 2. A position whose method Dromlet never uses holds a
// placeholder, ReservedN for position N, so that the later positions stay
// exact; its default body answers E_NOTIMPL, and an implementer overrides it
// only where the host gives it a meaning. Placeholders that the host calls
// with arguments take them as LONG_PTR words, so that a __stdcall callee
// still pops what the caller pushed.
//
// IIDs: DROMLET_INTERFACE_IID(IFoo, ...) after a declaration makes both
// __uuidof(IFoo) (MinGW's __CRT_UUID_DECL) and an inline constexpr IID_IFoo
// from one list of numbers, so the two can never disagree and nothing has to
// be linked for them. CLSIDs are inline constexpr CLSID_Xxx constants.
//
// Strings cross as BSTRs, pictures as IPicture, times as OLE dates and lists
// as a VARIANT holding a VT_ARRAY | VT_VARIANT array whose elements hold
// objects (VT_UNKNOWN or VT_DISPATCH).
//
// ITalkService::SendMessage shares its name with the windows.h macro; as this
// header includes windows.h first, every user sees the method under the same
// expanded name, which is all a vtable call needs.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <oleauto.h>

#define DROMLET_INTERFACE_IID(itf, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    __CRT_UUID_DECL(itf, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)            \
    inline constexpr IID IID_##itf = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};

// A placeholder without arguments at position n.
#define DROMLET_RESERVED(n) \
    STDMETHOD(Reserved##n)() { return E_NOTIMPL; }

// ---------------------------------------------------------------------------
// Host classes

// The registrar through which a component registers with the host.
inline constexpr CLSID CLSID_ComponentRegistration = {
    0xAC129136, 0xEB1C, 0x4FFF, {0xB0, 0xA2, 0x6D, 0x67, 0x61, 0xBE, 0x41, 0x38}};
// The panel's default behaviour, aggregated by the plug-in object.
inline constexpr CLSID CLSID_PanelHelper = {
    0x77679773, 0xB804, 0x400F, {0x9C, 0x88, 0x59, 0x8C, 0xDD, 0x09, 0x9E, 0x2F}};
// A list entry of the panel, aggregated by every item and also made
// stand-alone to measure an item.
inline constexpr CLSID CLSID_ContentItemHelper = {
    0xE622966D, 0x28A0, 0x43C2, {0xA5, 0xB8, 0x0C, 0xAF, 0x62, 0x2A, 0x67, 0x11}};

// The registration type that GetRegistration answers with an
// IDisplayPluginRegistration.
inline constexpr wchar_t DISPLAY_PLUGIN_REGISTRATION[] = L"Sidebar.DisplayPluginRegistration";

// ---------------------------------------------------------------------------
// Registration

// Registers and unregisters components. A registration runs
// RegisterComponent, then GetRegistration and the registration object's own
// calls, then Finish.
struct IComponentRegistration : public IUnknown {
    DROMLET_RESERVED(3)
    DROMLET_RESERVED(4)
    DROMLET_RESERVED(5)
    DROMLET_RESERVED(6)
    // clsid in registry form; values a VT_ARRAY | VT_VARIANT of BSTR name
    // and value pairs ("Title", "Description", "Icon").
    STDMETHOD(RegisterComponent)(BSTR clsid, VARIANT values) = 0;               // 7
    // The registration object of a type, with one reference for the caller.
    STDMETHOD(GetRegistration)(BSTR type, IUnknown** registration) = 0;         // 8
    STDMETHOD(Finish)() = 0;                                                    // 9
    STDMETHOD(UnregisterComponent)(BSTR clsid) = 0;                             // 10
};
DROMLET_INTERFACE_IID(IComponentRegistration, 0xB7BC8A9B, 0xDC73, 0x42D4, 0xAB, 0x7D, 0x17, 0x17, 0x86, 0x19, 0xC8, 0xE4)

// What GetRegistration(DISPLAY_PLUGIN_REGISTRATION) hands out. It has no IID
// of its own: the caller uses the returned object as this interface directly.
struct IDisplayPluginRegistration : public IUnknown {
    DROMLET_RESERVED(3)
    DROMLET_RESERVED(4)
    DROMLET_RESERVED(5)
    DROMLET_RESERVED(6)
    STDMETHOD(Register)(BSTR clsid, int value) = 0;                             // 7
};

// ---------------------------------------------------------------------------
// The panel

// Asked for on the plug-in object itself and answered by its aggregated
// PanelHelper.
struct IPanelHelper : public IUnknown {
    DROMLET_RESERVED(3)
    DROMLET_RESERVED(4)
    DROMLET_RESERVED(5)
    DROMLET_RESERVED(6)
    STDMETHOD(SetTitle)(BSTR title) = 0;                                        // 7
    // Two integers whose meaning is the host's.
    STDMETHOD(SetOptions)(int first, int second) = 0;                           // 8
    STDMETHOD(SetIcons)(IPicture* smallIcon, IPicture* largeIcon) = 0;          // 9
    STDMETHOD(SetAboutText)(BSTR text) = 0;                                     // 10
    // Puts an item into the panel's list; flags are the host's.
    STDMETHOD(AddItem)(IUnknown* item, int flags) = 0;                          // 11
    STDMETHOD(RemoveItem)(IUnknown* item) = 0;                                  // 12
    STDMETHOD(RemoveAllItems)() = 0;                                            // 13
    // The listed items: a VT_ARRAY | VT_VARIANT, each element an object.
    STDMETHOD(GetItems)(VARIANT* items) = 0;                                    // 14
};
DROMLET_INTERFACE_IID(IPanelHelper, 0x5E72293F, 0x05C2, 0x4C1A, 0x8E, 0x4E, 0x31, 0x58, 0xEC, 0x3D, 0x85, 0x74)

// The panel's size in pixels, from the site.
struct IPanelMetrics : public IUnknown {
    DROMLET_RESERVED(3)
    DROMLET_RESERVED(4)
    DROMLET_RESERVED(5)
    DROMLET_RESERVED(6)
    DROMLET_RESERVED(7)
    DROMLET_RESERVED(8)
    DROMLET_RESERVED(9)
    DROMLET_RESERVED(10)
    DROMLET_RESERVED(11)
    DROMLET_RESERVED(12)
    DROMLET_RESERVED(13)
    DROMLET_RESERVED(14)
    DROMLET_RESERVED(15)
    DROMLET_RESERVED(16)
    DROMLET_RESERVED(17)
    DROMLET_RESERVED(18)
    STDMETHOD(GetWidth)(int* width) = 0;                                        // 19
    STDMETHOD(GetHeight)(int* height) = 0;                                      // 20
};
DROMLET_INTERFACE_IID(IPanelMetrics, 0xE7C0BEB7, 0x446B, 0x43BF, 0x83, 0xE3, 0x5E, 0xC3, 0x7A, 0x9D, 0xBC, 0xC8)

// Answered by a site whose panel takes drag and drop; only ever asked for.
struct IDropSupport : public IUnknown {};
DROMLET_INTERFACE_IID(IDropSupport, 0x8F549279, 0xDE9A, 0x4250, 0xA9, 0x85, 0x4D, 0x9B, 0x7E, 0xCD, 0x48, 0xB6)

// The host's events, implemented by the plug-in object. The host asks for
// this one table under either IID_IPluginEvents or IID_IPluginEvents2.
struct IPluginEvents : public IUnknown {
    STDMETHOD(Reserved3)(LONG_PTR /*arg*/) { return E_NOTIMPL; }
    STDMETHOD(OnNotification)(int code) = 0;                                    // 4
    STDMETHOD(Reserved5)(LONG_PTR /*arg1*/, LONG_PTR /*arg2*/) { return E_NOTIMPL; }
    STDMETHOD(Reserved6)(LONG_PTR /*arg1*/, LONG_PTR /*arg2*/) { return E_NOTIMPL; }
    // A talk message from a friend: the sender's friend object and the text.
    STDMETHOD(OnTalkMessage)(IUnknown* from, BSTR text) = 0;                    // 7
    STDMETHOD(Reserved8)(LONG_PTR /*arg*/) { return E_NOTIMPL; }
};
DROMLET_INTERFACE_IID(IPluginEvents, 0x047ED090, 0x1514, 0x4731, 0x94, 0x52, 0xC1, 0x14, 0x7C, 0xF8, 0xFC, 0x15)
inline constexpr IID IID_IPluginEvents2 = {
    0x74C3F045, 0x6808, 0x48ED, {0xBA, 0xAC, 0x18, 0xF2, 0x40, 0x3F, 0x36, 0xB1}};

// OnNotification code: the panel changed its size, so the plug-in measures
// its items and lays its list out again. The host's other codes carry
// nothing for the plug-in.
inline constexpr int PLUGIN_NOTIFY_LAYOUT = 4;

// ---------------------------------------------------------------------------
// List entries

// A list entry's content, served by ContentItemHelper. Flags are the host's.
struct IContentItem : public IUnknown {
    DROMLET_RESERVED(3)
    DROMLET_RESERVED(4)
    DROMLET_RESERVED(5)
    DROMLET_RESERVED(6)
    STDMETHOD(SetSmallImage)(IPicture* image) = 0;                              // 7
    DROMLET_RESERVED(8)
    STDMETHOD(SetLargeImage)(IPicture* image) = 0;                              // 9
    DROMLET_RESERVED(10)
    DROMLET_RESERVED(11)
    DROMLET_RESERVED(12)
    STDMETHOD(SetHeading)(BSTR heading) = 0;                                    // 13
    // A copy of the heading that the caller frees.
    STDMETHOD(GetHeading)(BSTR* heading) = 0;                                   // 14
    STDMETHOD(SetSubtitle)(BSTR subtitle) = 0;                                  // 15
    DROMLET_RESERVED(16)
    STDMETHOD(SetStatus)(BSTR status) = 0;                                      // 17
    DROMLET_RESERVED(18)
    DROMLET_RESERVED(19)
    DROMLET_RESERVED(20)
    STDMETHOD(SetItemFlags)(int flags) = 0;                                     // 21
    DROMLET_RESERVED(22)
    STDMETHOD(SetDisplayFlags)(int flags) = 0;                                  // 23
    STDMETHOD(SetSnippet)(BSTR snippet) = 0;                                    // 24
};
DROMLET_INTERFACE_IID(IContentItem, 0x666677EB, 0x2C7A, 0x4393, 0xAB, 0xB1, 0xA5, 0x99, 0x4E, 0x8D, 0x09, 0xCB)

struct IContentItemEx : public IContentItem {
    DROMLET_RESERVED(25)
    DROMLET_RESERVED(26)
    DROMLET_RESERVED(27)
    DROMLET_RESERVED(28)
    DROMLET_RESERVED(29)
    DROMLET_RESERVED(30)
    DROMLET_RESERVED(31)
    DROMLET_RESERVED(32)
    DROMLET_RESERVED(33)
    DROMLET_RESERVED(34)
    STDMETHOD(SetSource)(BSTR source) = 0;                                      // 35
    STDMETHOD(SetTimeCreated)(DATE time) = 0;                                   // 36
};
DROMLET_INTERFACE_IID(IContentItemEx, 0xA9EC4AB3, 0x7F13, 0x42DF, 0xA0, 0x92, 0x38, 0xBD, 0xFB, 0xC2, 0xCC, 0x2D)

// The height a list entry needs at a width, as the host would draw it.
struct IContentItemMeasure : public IUnknown {
    DROMLET_RESERVED(3)
    STDMETHOD(GetHeight)(int flags, HDC hdc, int width, int* height) = 0;       // 4
};
DROMLET_INTERFACE_IID(IContentItemMeasure, 0x0F561F9B, 0x1706, 0x43DE, 0xA9, 0xBB, 0x4D, 0xC5, 0xD0, 0x47, 0xA1, 0x00)

// Where a list entry stands in the panel.
struct IContentItemPlacement : public IUnknown {
    DROMLET_RESERVED(3)
    DROMLET_RESERVED(4)
    DROMLET_RESERVED(5)
    DROMLET_RESERVED(6)
    DROMLET_RESERVED(7)
    DROMLET_RESERVED(8)
    DROMLET_RESERVED(9)
    DROMLET_RESERVED(10)
    DROMLET_RESERVED(11)
    DROMLET_RESERVED(12)
    DROMLET_RESERVED(13)
    DROMLET_RESERVED(14)
    DROMLET_RESERVED(15)
    DROMLET_RESERVED(16)
    DROMLET_RESERVED(17)
    DROMLET_RESERVED(18)
    DROMLET_RESERVED(19)
    DROMLET_RESERVED(20)
    DROMLET_RESERVED(21)
    DROMLET_RESERVED(22)
    DROMLET_RESERVED(23)
    DROMLET_RESERVED(24)
    DROMLET_RESERVED(25)
    DROMLET_RESERVED(26)
    DROMLET_RESERVED(27)
    DROMLET_RESERVED(28)
    DROMLET_RESERVED(29)
    DROMLET_RESERVED(30)
    DROMLET_RESERVED(31)
    DROMLET_RESERVED(32)
    // Position and size in pixels, relative to the panel's list.
    STDMETHOD(SetBounds)(int x, int y, int width, int height) = 0;              // 33
};
DROMLET_INTERFACE_IID(IContentItemPlacement, 0xEB959B93, 0x5C03, 0x4267, 0x94, 0x41, 0x66, 0x0A, 0x05, 0xDB, 0xB8, 0x9F)

// Implemented by every listed item; the host calls it for the entry's
// drawing, opening, details view and removal. The aggregated
// ContentItemHelper does what an item leaves to it (E_NOTIMPL).
struct IContentItemCallbacks : public IUnknown {
    STDMETHOD(Draw)(int flags, HDC hdc, const RECT* rect) = 0;                  // 3
    STDMETHOD(GetHeight)(int flags, HDC hdc, int width, int* height) = 0;       // 4
    STDMETHOD(Open)() = 0;                                                      // 5
    DROMLET_RESERVED(6)
    STDMETHOD(Reserved7)(LONG_PTR /*arg1*/, LONG_PTR /*arg2*/, LONG_PTR /*arg3*/, LONG_PTR /*arg4*/) {
        return E_NOTIMPL;
    }
    // A new details-view control with one reference for the caller; the
    // caller then sets its flags through IDetailsViewFlags.
    STDMETHOD(CreateDetailsView)(BSTR* title, int* flags, IUnknown** view, VARIANT_BOOL* cancel) = 0;  // 8
    STDMETHOD(Reserved9)(LONG_PTR /*arg*/) { return E_NOTIMPL; }
    // Before the entry is removed; a non-zero cancel keeps it.
    STDMETHOD(OnRemoving)(VARIANT_BOOL* cancel) = 0;                            // 10
};
DROMLET_INTERFACE_IID(IContentItemCallbacks, 0x2BF1B7EE, 0xDC5C, 0x4F05, 0x8D, 0xFA, 0x27, 0x3D, 0x6C, 0x19, 0x95, 0x67)

// Implemented by a details view: the holder sets its flags before it
// activates the view.
struct IDetailsViewFlags : public IUnknown {
    STDMETHOD(SetFlags)(const int* flags) = 0;                                  // 3
};
DROMLET_INTERFACE_IID(IDetailsViewFlags, 0x9B841DB1, 0x64FB, 0x4A01, 0x99, 0x3D, 0x2A, 0x05, 0x3D, 0x2A, 0x39, 0x87)

// ---------------------------------------------------------------------------
// Talk

// The host's messaging between friends, reached through the site's
// IServiceProvider with SID_TalkService.
struct ITalkService : public IUnknown {
    DROMLET_RESERVED(3)
    DROMLET_RESERVED(4)
    DROMLET_RESERVED(5)
    DROMLET_RESERVED(6)
    // to: the friend's address (IFriend::GetAddress).
    STDMETHOD(SendMessage)(BSTR to, BSTR text) = 0;                             // 7
    DROMLET_RESERVED(8)
    // The friends: a VT_ARRAY | VT_VARIANT, each element an IFriend object.
    STDMETHOD(GetFriends)(VARIANT* friends) = 0;                                // 9
};
DROMLET_INTERFACE_IID(ITalkService, 0x817BB97F, 0xAF26, 0x44F0, 0xB1, 0xFA, 0x34, 0x1D, 0x5A, 0x11, 0x4A, 0xEB)
// The talk service's service id is its IID.
inline constexpr const GUID& SID_TalkService = IID_ITalkService;

// A chat friend. Strings come back as BSTRs that the caller frees.
struct IFriend : public IUnknown {
    DROMLET_RESERVED(3)
    DROMLET_RESERVED(4)
    DROMLET_RESERVED(5)
    DROMLET_RESERVED(6)
    STDMETHOD(GetDisplayName)(BSTR* name) = 0;                                  // 7
    STDMETHOD(GetAddress)(BSTR* address) = 0;                                   // 8
    DROMLET_RESERVED(9)
    // VARIANT_TRUE when the friend is online with the sidebar.
    STDMETHOD(IsShareable)(VARIANT_BOOL* shareable) = 0;                        // 10
    // The friend's picture in the friend-image strip.
    STDMETHOD(GetImageIndex)(int* image) = 0;                                   // 11
};
DROMLET_INTERFACE_IID(IFriend, 0xE4853C4B, 0x43EB, 0x41DE, 0xA0, 0xB1, 0xB5, 0xB9, 0x7C, 0x31, 0xCB, 0x0A)

#undef DROMLET_RESERVED
