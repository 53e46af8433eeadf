// The host stand-in's own interfaces: what its COM classes expose to the
// host program, beyond the host interfaces that plug-ins call
// (module/hostinterfaces.h). Through them the host program reads back what a
// plug-in handed to its panel and list entries, to draw them, and learns
// when that changes. A plug-in never calls them; as a plug-in aggregates the
// helpers blindly, the host program reaches them on the plug-in's objects.
//
// Each object has a change count that rises by one with every change, so a
// reader can tell whether what it drew is current, and an optional change
// sink that hears of each change as it happens.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <oleauto.h>

#include "module/hostinterfaces.h"

// The host's name: its registry key HKCU\Software\SidebarHost.
inline constexpr wchar_t HOST_NAME[] = L"SidebarHost";
// Under HKCU: one subkey per registered plug-in, named by its CLSID in
// registry form (upper case), with the REG_SZ values Title, Description and
// Icon ("path,index"), the REG_DWORD DisplayPlugin = 1 once the plug-in
// registered as a display plug-in, and the subkey Values holding every value
// the plug-in gave, in its order, as REG_SZ values named "0", "1", ...
inline constexpr wchar_t HOST_PLUGINS_KEY[] = L"Software\\SidebarHost\\Plugins";

// IPanelHelper AddItem flag: put the item at the top of the list; without
// it the item goes to the end.
inline constexpr int HOST_ADDITEM_TOP = 0x1;

// IContentItem display flag: the entry always takes its three lines
// (heading, second line, status), set or not, so entries of one panel
// share one height. Without it only the lines that hold text count.
inline constexpr int HOST_DISPLAY_THREE_LINES = 0x100;

// What changed, as told to IHostChangeSink.
enum HostChange : ULONG {
    HOST_CHANGE_TITLE = 0x1,
    HOST_CHANGE_OPTIONS = 0x2,
    HOST_CHANGE_ICONS = 0x4,
    HOST_CHANGE_ABOUT = 0x8,
    HOST_CHANGE_ITEMS = 0x10,     // the panel's list
    HOST_CHANGE_IMAGES = 0x20,    // an entry's pictures
    HOST_CHANGE_TEXT = 0x40,      // an entry's heading, lines, snippet, source
    HOST_CHANGE_FLAGS = 0x80,     // an entry's item or display flags
    HOST_CHANGE_TIME = 0x100,     // an entry's creation time
    HOST_CHANGE_BOUNDS = 0x200,   // an entry's place
};

// Implemented by the host program. Called after the change, on the thread
// that made it; the object may be read and changed again from inside.
struct IHostChangeSink : public IUnknown {
    // source: the IUnknown identity of the object that changed, not held
    // beyond the call; what: HostChange bits.
    STDMETHOD(OnHostChange)(IUnknown* source, ULONG what) = 0;
};
DROMLET_INTERFACE_IID(IHostChangeSink, 0x33C7E89E, 0x1F7F, 0x4294, 0xB3, 0xD2, 0xBA, 0xB5, 0xD5, 0xBD, 0x9E, 0x5D)

// The panel as the plug-in set it, served by PanelHelper.
struct IHostPanelState : public IUnknown {
    // Copies that the caller frees; never NULL on success.
    STDMETHOD(GetTitle)(BSTR* title) = 0;
    STDMETHOD(GetAboutText)(BSTR* text) = 0;
    STDMETHOD(GetOptions)(int* first, int* second) = 0;
    // Each with a reference for the caller, or NULL when not set.
    STDMETHOD(GetIcons)(IPicture** smallIcon, IPicture** largeIcon) = 0;
    STDMETHOD(GetItemCount)(int* count) = 0;
    // The listed item at index (0 is the top) with a reference for the
    // caller; E_INVALIDARG outside the list.
    STDMETHOD(GetItem)(int index, IUnknown** item) = 0;
    STDMETHOD(GetChangeCount)(ULONG* count) = 0;
    // Holds the sink until it is replaced, set to NULL or the panel goes.
    STDMETHOD(SetChangeSink)(IHostChangeSink* sink) = 0;
};
DROMLET_INTERFACE_IID(IHostPanelState, 0x75896B37, 0x0984, 0x47C0, 0xBD, 0xA0, 0x8F, 0x35, 0x4A, 0x69, 0x3B, 0xE4)

// A list entry as its item filled it, served by ContentItemHelper. The
// heading is read through IContentItem GetHeading.
struct IHostContentItemState : public IUnknown {
    // Copies that the caller frees; never NULL on success.
    STDMETHOD(GetSubtitle)(BSTR* subtitle) = 0;
    STDMETHOD(GetStatus)(BSTR* status) = 0;
    STDMETHOD(GetSnippet)(BSTR* snippet) = 0;
    STDMETHOD(GetSource)(BSTR* source) = 0;
    // Each with a reference for the caller, or NULL when not set.
    STDMETHOD(GetImages)(IPicture** smallImage, IPicture** largeImage) = 0;
    STDMETHOD(GetFlags)(int* itemFlags, int* displayFlags) = 0;
    // 0 while never set.
    STDMETHOD(GetTimeCreated)(DATE* time) = 0;
    // As SetBounds gave it: left, top, right = left + width, bottom.
    STDMETHOD(GetBounds)(RECT* bounds) = 0;
    STDMETHOD(GetChangeCount)(ULONG* count) = 0;
    STDMETHOD(SetChangeSink)(IHostChangeSink* sink) = 0;
};
DROMLET_INTERFACE_IID(IHostContentItemState, 0x8815A2C5, 0x618D, 0x40B3, 0xAE, 0x67, 0x79, 0x23, 0x61, 0x00, 0x90, 0x88)
