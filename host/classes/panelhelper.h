// CPanelHelper: the host's PanelHelper class, the panel's default
// behaviour that a plug-in object aggregates. It keeps what the plug-in
// sets (title, the two options, icons, about text) and the panel's ordered
// list of items, and shows all of it to the host program through
// IHostPanelState. Made on its own or as an aggregate (compolyobject.h).
//
// The list holds each item's identity (its IUnknown) with one reference,
// top first. An item is listed at most once: adding a listed item moves it.
// Items are released only after the list no longer names them, so an item
// whose destruction calls back into the panel finds it consistent.
#pragma once

#include <windows.h>

#include <vector>

#include "classlib/atlstring.h"
#include "classlib/comcoclass.h"
#include "classlib/commap.h"
#include "classlib/comobjectroot.h"
#include "classlib/compolyobject.h"
#include "classlib/comptr.h"
#include "host/classes/hostchangenotifier.h"
#include "host/hoststate.h"

class CPanelHelper : public CComObjectRoot,
                     public CComCoClass<CPanelHelper, &CLSID_PanelHelper>,
                     public IPanelHelper,
                     public IHostPanelState {
public:
    DECLARE_POLY_AGGREGATABLE(CPanelHelper)

    BEGIN_COM_MAP(CPanelHelper)
        COM_INTERFACE_ENTRY(IPanelHelper)
        COM_INTERFACE_ENTRY(IHostPanelState)
    END_COM_MAP()

    // *** IPanelHelper methods ***
    STDMETHOD(SetTitle)(BSTR title) override;
    STDMETHOD(SetOptions)(int first, int second) override;
    STDMETHOD(SetIcons)(IPicture* smallIcon, IPicture* largeIcon) override;
    STDMETHOD(SetAboutText)(BSTR text) override;
    // flags: HOST_ADDITEM_TOP puts the item first, else last. E_INVALIDARG
    // for a NULL item.
    STDMETHOD(AddItem)(IUnknown* item, int flags) override;
    // S_FALSE when the item is not listed.
    STDMETHOD(RemoveItem)(IUnknown* item) override;
    STDMETHOD(RemoveAllItems)() override;
    // A VT_ARRAY | VT_VARIANT with lower bound 0, top first, each element
    // a VT_UNKNOWN holding the item's identity.
    STDMETHOD(GetItems)(VARIANT* items) override;

    // *** IHostPanelState methods ***
    STDMETHOD(GetTitle)(BSTR* title) override;
    STDMETHOD(GetAboutText)(BSTR* text) override;
    STDMETHOD(GetOptions)(int* first, int* second) override;
    STDMETHOD(GetIcons)(IPicture** smallIcon, IPicture** largeIcon) override;
    STDMETHOD(GetItemCount)(int* count) override;
    STDMETHOD(GetItem)(int index, IUnknown** item) override;
    STDMETHOD(GetChangeCount)(ULONG* count) override;
    STDMETHOD(SetChangeSink)(IHostChangeSink* sink) override;

private:
    // Finds the listed item with this identity.
    std::vector<CComPtr<IUnknown>>::iterator Find(IUnknown* identity) noexcept;
    // The sink hears the panel's identity: the plug-in object when aggregated.
    void Changed(ULONG what) noexcept { m_notifier.Changed(static_cast<IPanelHelper*>(this), what); }

    CString m_title;
    CString m_aboutText;
    int m_options[2] = {0, 0};
    CComPtr<IPicture> m_spSmallIcon;
    CComPtr<IPicture> m_spLargeIcon;
    std::vector<CComPtr<IUnknown>> m_items;
    CHostChangeNotifier m_notifier;
};
