// What the item tests share: the host-class test fixture (an apartment per
// test, SidebarHost.dll's unload check), a friend, a site that stands in for
// the panel object, and a small shareable kind of the tests' own built on
// the common item frame.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "classlib/atlstring.h"
#include "classlib/combstr.h"
#include "classlib/comobject.h"
#include "items/itemframe.h"
#include "module/dromletinterfaces.h"
#include "p2p/xml/qname.h"
#include "tests/host/hosttest.h"

namespace p2p {
class XmlElement;
}

// A chat friend with a display name; a NULL name makes GetDisplayName fail.
class CTestFriend : public CComObjectRoot, public IFriend {
public:
    BEGIN_COM_MAP(CTestFriend)
        COM_INTERFACE_ENTRY(IFriend)
    END_COM_MAP()

    // A new friend with one reference for the caller.
    static CComPtr<IFriend> Make(PCWSTR name);

    // *** IFriend methods ***
    STDMETHOD(GetDisplayName)(BSTR* name) override;
    STDMETHOD(GetAddress)(BSTR* address) override;
    STDMETHOD(IsShareable)(VARIANT_BOOL* shareable) override;
    STDMETHOD(GetImageIndex)(int* image) override;

    CString m_name;
    bool m_hasName = true;
};

// What the host's list entry of an item shows.
struct CListEntry {
    std::wstring heading, snippet, subtitle;
    bool images = false;  // both sizes set
};
CListEntry ReadListEntry(IUnknown* item);

// The item made from clipboard or drop data through the data chain.
CComPtr<ISharedItem> ImportItem(IDataObject* data);
// The item that a friend's talk message `printed` makes through the
// description chain, sent by `sender` (or NULL).
CComPtr<ISharedItem> ReceiveItem(const std::string& printed, IUnknown* sender);
// An inline item's description, which must be an element named `name`
// without attributes; an element of another name when there is none.
std::unique_ptr<p2p::XmlElement> DescribeInline(ISharedItem* item, const p2p::QName& name);
// Open, as the host's list runs it on a double click.
HRESULT OpenItem(IUnknown* item);

// The clipboard's texts; "(none)" for a format it does not hold.
struct CClipboardTexts {
    std::wstring unicode;
    std::string ansi;
};
void EmptyTheClipboard();
CClipboardTexts ReadClipboardTexts();

// The item's context-menu command `verb` (an offset as MAKEINTRESOURCEA,
// or a verb string), run as the host runs it.
HRESULT InvokeCommand(IUnknown* item, LPCSTR verb);

// The panel object as an item sees it: IItemContainer, holding the items
// it lists the way the host's list does, and letting go of one when it is
// removed.
class CTestContainer : public CComObjectRoot, public IItemContainer {
public:
    BEGIN_COM_MAP(CTestContainer)
        COM_INTERFACE_ENTRY(IItemContainer)
    END_COM_MAP()

    static CComPtr<IItemContainer> Make(CTestContainer** container);

    // Holds a reference on item's identity and makes itself its site.
    void List(IUnknown* item);
    LONG RefCount() const { return m_dwRef; }

    // *** IItemContainer methods ***
    STDMETHOD_(void, RemoveItem)(IUnknown* item) override;

    std::vector<CComPtr<IUnknown>> m_listed;
    std::vector<IUnknown*> m_removed;  // what RemoveItem was given, not held
};

// A shareable kind of the tests: Open and Copy as its content commands
// unless m_noContent, the frame's removal entry, and records of what ran.
// kAlwaysRemovable: the removal entry stays in a details view's menu.
template <bool kAlwaysRemovable>
class CTestKind : public CItemFrame<CTestKind<kAlwaysRemovable>> {
public:
    static constexpr bool kRemovalInContentMenu = kAlwaysRemovable;
    static inline int s_live = 0;
    // Runs at the start of the destructor, while the frame is still whole.
    static inline void (*s_onDestroy)(CTestKind*) = nullptr;

    CTestKind() { ++s_live; }
    ~CTestKind() {
        if (s_onDestroy) s_onDestroy(this);
        --s_live;
    }

    // A new item the way a factory hands one out: set up with the sender
    // (or NULL), count 0; NULL when it cannot be made.
    static CComObject<CTestKind>* MakeUnheld(IUnknown* sender) {
        CComObject<CTestKind>* item = nullptr;
        if (FAILED(CComObject<CTestKind>::CreateInstance(&item))) return nullptr;
        item->InternalAddRef();
        item->m_setUp = item->ShowReceivedFrom(sender);
        item->InternalRelease();
        return item;
    }
    // The same with one reference for the caller.
    static CComPtr<ISharedItem> Make(IUnknown* sender, CComObject<CTestKind>** object = nullptr) {
        CComObject<CTestKind>* item = MakeUnheld(sender);
        if (object) *object = item;
        return CComPtr<ISharedItem>(item);
    }

    // *** ISharedItem methods ***
    STDMETHOD(Describe)(IUnknown* /*friendObject*/, p2p::XmlElement** /*element*/, bool* /*tunnel*/) override {
        return E_NOTIMPL;
    }
    STDMETHOD(Send)(IUnknown* friendObject, p2p::XmlElement* /*element*/, p2p::StreamInterface* /*stream*/) override {
        this->ShowSentTo(friendObject);
        return S_OK;
    }
    STDMETHOD(UpdateFromView)(IUnknown* /*view*/) override { return S_FALSE; }

    // *** IContentItemCallbacks methods ***
    STDMETHOD(Open)() override {
        ++m_opens;
        return m_openResult;
    }
    STDMETHOD(CreateDetailsView)(BSTR* /*title*/, int* /*flags*/, IUnknown** /*view*/,
                                 VARIANT_BOOL* /*cancel*/) override {
        return E_NOTIMPL;
    }
    STDMETHOD(OnRemoving)(VARIANT_BOOL* cancel) override {
        if (m_keepOnRemoving) *cancel = VARIANT_TRUE;
        return S_OK;
    }

    // The kind's part of the menu.
    HRESULT AppendContentCommands(CItemMenuBuilder& menu) {
        if (m_noContent) return S_OK;
        HRESULT hr = menu.AddCommand(CMD_OPEN, IDS_MENU_OPEN);
        if (FAILED(hr)) return hr;
        return menu.AddCommand(CMD_COPY, IDS_MENU_COPY);
    }
    void OnContentCommand(UINT offset, const CMINVOKECOMMANDINFO& /*info*/) { m_commands.push_back(offset); }

    HRESULT m_setUp = E_UNEXPECTED;  // ShowReceivedFrom's answer
    HRESULT m_openResult = S_OK;
    int m_opens = 0;
    bool m_noContent = false;
    bool m_keepOnRemoving = false;
    std::vector<UINT> m_commands;  // offsets that reached OnContentCommand
};

using CTestSharedItem = CTestKind<false>;
