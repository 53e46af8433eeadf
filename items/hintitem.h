// CHintItem: the grey sentence that the panel lists while it holds no
// other item, telling the user to drop or paste something. It carries no
// content and cannot be shared, opened or removed by the user.
//
// The panel object makes it with the class library's creator (count 0,
// one module lock while it lives), fills its heading and flags through
// IContentItem and keeps it while it is attached, listing it only while
// the list is otherwise empty. IContentItemCallbacks is its identity and
// the outer object of its list entry, the host's ContentItemHelper, which
// answers every other IID (made on the first such query; a failed creation
// fails that query only). It has no ISharedItem, IObjectWithSite or
// IContextMenu of its own: those queries go to the list entry too. At the
// last Release the list entry is released.
#pragma once

#include <windows.h>

#include "classlib/commap.h"
#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"
#include "module/hostinterfaces.h"

class CHintItem : public CComObjectRoot, public IContentItemCallbacks {
public:
    // The heading's colour.
    static constexpr COLORREF kTextColor = RGB(0x99, 0x99, 0x99);

    BEGIN_COM_MAP(CHintItem)
        COM_INTERFACE_ENTRY(IContentItemCallbacks)
        COM_INTERFACE_ENTRY_AUTOAGGREGATE_BLIND(CLSID_ContentItemHelper, m_spContentItem)
    END_COM_MAP()

    // *** IContentItemCallbacks methods ***
    // The heading in grey, centred and wrapped at word boundaries from the
    // top of rect, never clipped, an ampersand drawn as one; the font and
    // background mode are the host's, the text colour is put back. S_OK,
    // also when there is no list entry to read the heading from.
    STDMETHOD(Draw)(int flags, HDC hdc, const RECT* rect) override;
    STDMETHOD(GetHeight)(int /*flags*/, HDC /*hdc*/, int /*width*/, int* /*height*/) override { return E_NOTIMPL; }
    STDMETHOD(Open)() override { return E_NOTIMPL; }
    STDMETHOD(CreateDetailsView)(BSTR* /*title*/, int* /*flags*/, IUnknown** /*view*/,
                                 VARIANT_BOOL* /*cancel*/) override {
        return E_NOTIMPL;
    }
    STDMETHOD(OnRemoving)(VARIANT_BOOL* /*cancel*/) override { return E_NOTIMPL; }

private:
    CComPtr<IUnknown> m_spContentItem;  // the aggregated ContentItemHelper
};
