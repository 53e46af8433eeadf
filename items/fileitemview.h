// CFileItemView: the details view of a file item, the control that the
// host's details pane and the "Share Item" dialog's preview show. It draws
// the file's large shell icon centred, the display name in bold and the
// type name under it; a double-click opens the file (nothing while it is
// still being received) and a right-click pops up the item's content
// commands (showitemmenu.h).
//
// It runs with a window of its own or windowless, as its container allows;
// either way its messages reach the same message map. It keeps the
// rectangle of its activation (SetObjectRects takes only that one) and
// draws into whatever bounds each drawing call gives.
//
// Lifetime: made only by CFileItem::CreateDetailsView, which binds the item
// and hands out IDetailsViewFlags with one reference. The view holds its
// item, never the other way round, so an item removed from the list lives
// on, and keeps being drawn, until its last view goes.
#pragma once

#include <windows.h>

#include "classlib/comcontrol.h"
#include "classlib/comobject.h"
#include "classlib/olecontrolimpl.h"
#include "classlib/oleinplaceactiveobjectimpl.h"
#include "classlib/oleinplaceobjectwindowlessimpl.h"
#include "classlib/oleobjectimpl.h"
#include "classlib/viewobjecteximpl.h"
#include "module/hostinterfaces.h"

class CFileItem;

class CFileItemView : public CComObjectRoot,
                      public IDetailsViewFlags,
                      public CComControl<CFileItemView>,
                      public IViewObjectExImpl<CFileItemView>,
                      public IOleInPlaceObjectWindowlessImpl<CFileItemView>,
                      public IOleInPlaceActiveObjectImpl<CFileItemView>,
                      public IOleControlImpl<CFileItemView>,
                      public IOleObjectImpl<CFileItemView> {
public:
    // A new view of item with its IDetailsViewFlags, one reference, in
    // *view; E_OUTOFMEMORY when it cannot be made.
    static HRESULT Make(CFileItem* item, IUnknown** view);

    BEGIN_COM_MAP(CFileItemView)
        COM_INTERFACE_ENTRY(IDetailsViewFlags)
        COM_INTERFACE_ENTRIES_CONTROL()
    END_COM_MAP()

    BEGIN_MSG_MAP(CFileItemView)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnDoubleClick)
        CHAIN_MSG_MAP(CComControl<CFileItemView>)
    END_MSG_MAP()

    // *** IDetailsViewFlags methods ***
    // Kept, never read: a file's view has nothing to edit.
    STDMETHOD(SetFlags)(const int* flags) override;

    // *** IOleInPlaceObject methods ***
    // The activation places the view through here; later calls change
    // nothing.
    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) override;

    HRESULT OnDrawAdvanced(ATL_DRAWINFO& di) override;

    int Flags() const noexcept { return m_flags; }

protected:
    CFileItemView() = default;

private:
    LRESULT OnContextMenu(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    LRESULT OnDoubleClick(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);

    // The item's identity holds it; m_pItem is the same object, for the
    // drawing data that is not on an interface.
    CComPtr<IContentItemCallbacks> m_spItem;
    CFileItem* m_pItem = nullptr;
    int m_flags = 0;
};
