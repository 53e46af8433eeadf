// CImageItemView: the details view of a picture, a small ActiveX control
// that the host's details pane and the "Share Item" dialog show. It draws
// the item's picture centred, scaled to fit the rectangle its container
// gives it and never enlarged more than five times; a right-click offers
// the item's content commands (Open, Copy, Save...). A double-click does
// nothing.
//
// The picture is scaled once for each rectangle the container gives
// (SetObjectRects, or the first drawing when none came before) into a
// screen-compatible bitmap kept selected in the view's memory DC; each
// drawing is then one unscaled BitBlt. Nothing else is painted: the area
// around the picture keeps what the container drew. The rectangle itself is
// not kept and the view's window, if it has one, is not moved.
//
// Lifetime: made only by CImageItem::CreateDetailsView with a count of 0.
// The view holds its item (so the item's picture, and the bitmap that the
// view draws from, live as long as the view); the item holds no view. A
// view made before a received picture arrived has no bitmap and draws
// nothing, also after the picture came.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include "classlib/comcontrol.h"
#include "classlib/comobject.h"
#include "classlib/comptr.h"
#include "classlib/olecontrolimpl.h"
#include "classlib/oleinplaceactiveobjectimpl.h"
#include "classlib/oleinplaceobjectwindowlessimpl.h"
#include "classlib/oleobjectimpl.h"
#include "classlib/viewobjecteximpl.h"
#include "module/hostinterfaces.h"

class CImageItem;

class CImageItemView : public CComObjectRoot,
                       public IDetailsViewFlags,
                       public CComControl<CImageItemView>,
                       public IViewObjectExImpl<CImageItemView>,
                       public IOleInPlaceObjectWindowlessImpl<CImageItemView>,
                       public IOleInPlaceActiveObjectImpl<CImageItemView>,
                       public IOleControlImpl<CImageItemView>,
                       public IOleObjectImpl<CImageItemView> {
public:
    BEGIN_COM_MAP(CImageItemView)
        COM_INTERFACE_ENTRY(IDetailsViewFlags)
        COM_INTERFACE_ENTRIES_CONTROL()
    END_COM_MAP()

    BEGIN_MSG_MAP(CImageItemView)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        CHAIN_MSG_MAP(CComControl<CImageItemView>)
    END_MSG_MAP()

    CImageItemView() = default;
    ~CImageItemView() override;

    // Binds the view to item, which it holds from now on, and to bitmap,
    // the item's picture's (not owned; NULL without a picture).
    void SetPicture(CImageItem* item, HBITMAP bitmap);

    // *** IDetailsViewFlags methods ***
    // Kept; nothing the view does depends on them.
    STDMETHOD(SetFlags)(const int* flags) override;

    // *** IOleInPlaceObject methods ***
    // Scales the picture for position; clip is not used.
    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) override;

    // The drawing hook: the scaled picture centred in di.prcBounds.
    HRESULT OnDrawAdvanced(ATL_DRAWINFO& di) override;

private:
    // The item's content commands (ShowItemMenu); none while it has no picture.
    LRESULT OnContextMenu(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    // Makes the scaled bitmap for a rectangle of width x height.
    void Scale(LONG width, LONG height);
    void DropScaled();

    CComPtr<IContextMenu> m_spItem;  // the item, held for its picture and its menu
    int m_flags = 0;
    HBITMAP m_hSource = nullptr;  // the item's picture's bitmap, not owned
    HDC m_hMemoryDC = nullptr;    // owned; holds the scaled bitmap
    HBITMAP m_hScaled = nullptr;  // owned
    HGDIOBJ m_hDefaultBitmap = nullptr;  // what the memory DC held before the scaled one
    bool m_bScaled = false;       // a rectangle was given (the scale may be empty)
};
