// CItemFrame<T>: what the four shareable kinds (text, URL, picture, file)
// have in common, written once; each kind derives from it and adds only its
// own content and commands.
//
//   class CTextItem : public CItemFrame<CTextItem> {
//   public:
//       static constexpr bool kRemovalInContentMenu = true;   // optional
//       // *** ISharedItem methods ***  Describe, Send, UpdateFromView
//       // *** IContentItemCallbacks methods ***  Open, CreateDetailsView
//       HRESULT AppendContentCommands(CItemMenuBuilder& menu);  // Open, Copy...
//       void OnContentCommand(UINT offset, const CMINVOKECOMMANDINFO& info);
//   };
//   class CFileItem : public CItemFrame<CFileItem>, public CFileStreamPump {
//   public:
//       static constexpr UINT kRemoveCommand = CMD_REMOVE_OR_CANCEL;
//       UINT RemovalTextId() const;  // "&Cancel" while the pump runs
//       ...
//   };
//
// A factory makes the item with CComObject<CTextItem>::CreateInstance
// (count 0), raises the count with InternalAddRef while it sets the item up
// (ShowReceivedFrom first), lowers it with InternalRelease and hands the
// item out with count 0; the factory chain adds the caller's reference.
//
// Identity: the IContentItemCallbacks pointer is the item's IUnknown, the
// outer object of its aggregate and the pointer handed to the panel's
// IItemContainer RemoveItem. The COM map answers, in order,
// IContentItemCallbacks, ISharedItem, IObjectWithSite and IContextMenu, and
// hands every other IID blindly to the host's ContentItemHelper, made on
// the first such query (a failed creation fails that query only). An item
// reaches its own list entry (IContentItem, IContentItemEx) that way.
//
// Lifetime: made with a count of 0 by the class library's creator, alive
// while the panel, the host's list, the share flow or a dialog holds it.
// The site is the panel object, held from SetSite on. At the last Release
// the count is set to the teardown value and the module lock is released;
// then the kind's destructor cleans up its own content, and the frame
// releases the aggregate and, last, the site.
//
// Context menu: QueryContextMenu appends at the end of the menu, each
// command at the first id plus its offset (itemmenu.h): the kind's content
// commands, then a separator (only after content commands) and the removal
// entry. Flags with a bit of CMF_CONTENT_ONLY_MASK (a details view asking)
// stop before the separator, except for a kind with kRemovalInContentMenu.
// InvokeCommand takes lpVerb as the offset: CMD_OPEN runs OnOpenCommand
// (the item's Open unless the kind says otherwise) and answers its result,
// the kind's removal offset removes, anything else goes to the kind's
// OnContentCommand; every case but Open answers S_OK. A verb string runs
// nothing.
//
// Removal (Remove, and Cancel while a transfer runs): the item's own
// OnRemoving may keep it; otherwise the site's IItemContainer takes it out
// of the list, and the host's release destroys it, which ends a transfer.
// Without a site, or a site without IItemContainer, nothing happens.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <shobjidl.h>

#include "classlib/commap.h"
#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"
#include "classlib/objectwithsiteimpl.h"
#include "items/itemmenu.h"
#include "items/shareditem.h"
#include "module/hostinterfaces.h"
#include "resources/resource.h"

// The list entry's first set-up, through the item's own IContentItem and
// IContentItemEx: the host's item and display flags, and the creation time
// (now, as an OLE date). With a friend (a received item) also the second
// line "From <name>" and the source <name>, the friend's display name; a
// friend without IFriend or a name gets neither. Steps whose interface is
// missing are skipped; answers the first failure.
HRESULT ShowItemReceivedFrom(IUnknown* item, IUnknown* friendObject);
// The second line "To <name>" with the friend's display name.
HRESULT ShowItemSentTo(IUnknown* item, IUnknown* friendObject);
// IItemContainer RemoveItem(item) on the site; S_OK and nothing done
// without a site or without the interface.
HRESULT RemoveItemThroughSite(IUnknown* site, IUnknown* item);

// Appends an item's entries to a context menu, each a string entry whose
// id is the first id plus the command offset; CMD_OPEN becomes the menu's
// default entry.
class CItemMenuBuilder {
public:
    CItemMenuBuilder(HMENU menu, UINT firstId) noexcept : m_menu(menu), m_firstId(firstId) {}

    // The string-table text `textId` at `offset`.
    HRESULT AddCommand(UINT offset, UINT textId) noexcept;
    HRESULT AddSeparator() noexcept;
    // Commands appended so far (separators do not count).
    int CommandCount() const noexcept { return m_commands; }

private:
    HMENU m_menu;
    UINT m_firstId;
    int m_commands = 0;
};

template <class T>
class CItemFrame : public CComObjectRoot,
                   public IObjectWithSiteImpl<T>,
                   public ISharedItem,
                   public IContentItemCallbacks,
                   public IContextMenu {
public:
    // The kind's removal command; payload kinds use CMD_REMOVE_OR_CANCEL.
    static constexpr UINT kRemoveCommand = CMD_REMOVE;
    // Whether a details view's menu still gets the separator and removal.
    static constexpr bool kRemovalInContentMenu = false;

    BEGIN_COM_MAP(CItemFrame)
        COM_INTERFACE_ENTRY(IContentItemCallbacks)
        COM_INTERFACE_ENTRY(ISharedItem)
        COM_INTERFACE_ENTRY(IObjectWithSite)
        COM_INTERFACE_ENTRY(IContextMenu)
        COM_INTERFACE_ENTRY_AUTOAGGREGATE_BLIND(CLSID_ContentItemHelper, m_spContentItem)
    END_COM_MAP()

    // *** IContentItemCallbacks methods ***
    // The host's list entry draws and measures the item; Open and
    // CreateDetailsView are the kind's.
    STDMETHOD(Draw)(int /*flags*/, HDC /*hdc*/, const RECT* /*rect*/) override { return E_NOTIMPL; }
    STDMETHOD(GetHeight)(int /*flags*/, HDC /*hdc*/, int /*width*/, int* /*height*/) override { return E_NOTIMPL; }
    STDMETHOD(OnRemoving)(VARIANT_BOOL* /*cancel*/) override { return E_NOTIMPL; }

    // *** IContextMenu methods ***
    STDMETHOD(QueryContextMenu)(HMENU menu, UINT /*index*/, UINT firstId, UINT /*lastId*/, UINT flags) override {
        CItemMenuBuilder builder(menu, firstId);
        HRESULT hr = Kind()->AppendContentCommands(builder);
        if (FAILED(hr)) return hr;
        if ((flags & CMF_CONTENT_ONLY_MASK) && !T::kRemovalInContentMenu) return S_OK;
        if (builder.CommandCount() > 0) {
            hr = builder.AddSeparator();
            if (FAILED(hr)) return hr;
        }
        return builder.AddCommand(T::kRemoveCommand, Kind()->RemovalTextId());
    }
    STDMETHOD(InvokeCommand)(CMINVOKECOMMANDINFO* info) override {
        if (!info) return E_INVALIDARG;
        const UINT_PTR offset = reinterpret_cast<UINT_PTR>(info->lpVerb);
        if (!IS_INTRESOURCE(info->lpVerb)) return S_OK;  // a verb string: no command of ours
        if (offset == CMD_OPEN) return Kind()->OnOpenCommand(*info);
        if (offset == T::kRemoveCommand) return Remove();
        Kind()->OnContentCommand(static_cast<UINT>(offset), *info);
        return S_OK;
    }
    STDMETHOD(GetCommandString)(UINT_PTR /*command*/, UINT /*type*/, UINT* /*reserved*/, CHAR* /*name*/,
                                UINT /*length*/) override {
        return E_NOTIMPL;
    }

    // Removal as the menu's removal entry runs it; always S_OK.
    HRESULT Remove() {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        this->OnRemoving(&cancel);  // E_NOTIMPL unless the kind decides
        if (cancel != VARIANT_FALSE) return S_OK;
        return RemoveItemThroughSite(this->m_spUnkSite, GetUnknown());
    }

protected:
    CItemFrame() = default;

    // For the kind's set-up routine: friendObject is the sender of a
    // received item, NULL for one made from local data.
    HRESULT ShowReceivedFrom(IUnknown* friendObject) { return ShowItemReceivedFrom(GetUnknown(), friendObject); }
    // For Send, once the content is on its way.
    HRESULT ShowSentTo(IUnknown* friendObject) { return ShowItemSentTo(GetUnknown(), friendObject); }

    // Defaults that a kind may hide with its own.
    HRESULT OnOpenCommand(const CMINVOKECOMMANDINFO& /*info*/) { return this->Open(); }
    void OnContentCommand(UINT /*offset*/, const CMINVOKECOMMANDINFO& /*info*/) {}
    UINT RemovalTextId() const { return IDS_MENU_REMOVE; }

private:
    T* Kind() noexcept { return static_cast<T*>(this); }

    CComPtr<IUnknown> m_spContentItem;  // the aggregated ContentItemHelper
};
