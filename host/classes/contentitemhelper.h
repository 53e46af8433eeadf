// CContentItemHelper: the host's ContentItemHelper class, a list entry's
// content and layout. Items aggregate it and fill it (pictures, heading,
// second line, status, snippet, flags, source, creation time); the panel's
// layout measures it and gives it its place; the host program reads it all
// back through IHostContentItemState to draw the entry. Made on its own
// (to measure) or as an aggregate (compolyobject.h).
//
// Layout: one line each for the heading, the second line and the status,
// in the panel's font (host/panelfont.h). The heading's line is always
// there; the other two count when they hold text, or always with the
// display flag HOST_DISPLAY_THREE_LINES. The entry is at least as high as
// its picture: the large one when set, else the small one.
#pragma once

#include <windows.h>

#include "classlib/atlstring.h"
#include "classlib/comcoclass.h"
#include "classlib/commap.h"
#include "classlib/comobjectroot.h"
#include "classlib/compolyobject.h"
#include "classlib/comptr.h"
#include "host/classes/hostchangenotifier.h"
#include "host/hoststate.h"

class CContentItemHelper : public CComObjectRoot,
                           public CComCoClass<CContentItemHelper, &CLSID_ContentItemHelper>,
                           public IContentItemEx,
                           public IContentItemMeasure,
                           public IContentItemPlacement,
                           public IHostContentItemState {
public:
    DECLARE_POLY_AGGREGATABLE(CContentItemHelper)

    BEGIN_COM_MAP(CContentItemHelper)
        COM_INTERFACE_ENTRY(IContentItem)
        COM_INTERFACE_ENTRY(IContentItemEx)
        COM_INTERFACE_ENTRY(IContentItemMeasure)
        COM_INTERFACE_ENTRY(IContentItemPlacement)
        COM_INTERFACE_ENTRY(IHostContentItemState)
    END_COM_MAP()

    // *** IContentItem methods ***
    STDMETHOD(SetSmallImage)(IPicture* image) override;
    STDMETHOD(SetLargeImage)(IPicture* image) override;
    STDMETHOD(SetHeading)(BSTR heading) override;
    STDMETHOD(GetHeading)(BSTR* heading) override;
    STDMETHOD(SetSubtitle)(BSTR subtitle) override;
    STDMETHOD(SetStatus)(BSTR status) override;
    STDMETHOD(SetItemFlags)(int flags) override;
    STDMETHOD(SetDisplayFlags)(int flags) override;
    STDMETHOD(SetSnippet)(BSTR snippet) override;

    // *** IContentItemEx methods ***
    STDMETHOD(SetSource)(BSTR source) override;
    STDMETHOD(SetTimeCreated)(DATE time) override;

    // *** IContentItemMeasure methods ***
    // hdc: the device the entry is drawn on (NULL: the screen). The width
    // does not change the layout: every line is one line.
    STDMETHOD(GetHeight)(int flags, HDC hdc, int width, int* height) override;

    // *** IContentItemPlacement methods ***
    STDMETHOD(SetBounds)(int x, int y, int width, int height) override;

    // *** IHostContentItemState methods ***
    STDMETHOD(GetSubtitle)(BSTR* subtitle) override;
    STDMETHOD(GetStatus)(BSTR* status) override;
    STDMETHOD(GetSnippet)(BSTR* snippet) override;
    STDMETHOD(GetSource)(BSTR* source) override;
    STDMETHOD(GetImages)(IPicture** smallImage, IPicture** largeImage) override;
    STDMETHOD(GetFlags)(int* itemFlags, int* displayFlags) override;
    STDMETHOD(GetTimeCreated)(DATE* time) override;
    STDMETHOD(GetBounds)(RECT* bounds) override;
    STDMETHOD(GetChangeCount)(ULONG* count) override;
    STDMETHOD(SetChangeSink)(IHostChangeSink* sink) override;

private:
    HRESULT SetText(CString& field, BSTR text) noexcept;
    HRESULT SetImage(CComPtr<IPicture>& field, IPicture* image) noexcept;
    // The sink hears the entry's identity: the item when aggregated.
    void Changed(ULONG what) noexcept { m_notifier.Changed(static_cast<IContentItemEx*>(this), what); }

    CComPtr<IPicture> m_spSmallImage;
    CComPtr<IPicture> m_spLargeImage;
    CString m_heading;
    CString m_subtitle;
    CString m_status;
    CString m_snippet;
    CString m_source;
    int m_itemFlags = 0;
    int m_displayFlags = 0;
    DATE m_timeCreated = 0;
    RECT m_bounds = {};
    CHostChangeNotifier m_notifier;
};
