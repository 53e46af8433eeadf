// CPluginHost: the one plug-in that the host runs. It makes the plug-in by
// CLSID as the sidebar would (CoCreateInstance, in process), attaches it to
// the host's site, tells it of panel changes, reads its panel and list
// entries through the host's own interfaces (host/hoststate.h) and does to
// its items what the user asks of the panel: open, remove.
//
// Detach breaks the plug-in's reference cycle (plug-in -> its PanelHelper ->
// listed items -> each item's site -> plug-in): the list is emptied first,
// then the site is taken away, then the plug-in is released.
#pragma once

#include <windows.h>
#include <oleidl.h>
#include <shobjidl.h>

#include <string>

#include "classlib/comptr.h"
#include "host/hoststate.h"

// What the host shows of one list entry.
struct CHostItemText {
    std::wstring heading;
    std::wstring subtitle;
    std::wstring status;
};

class CPluginHost {
public:
    CPluginHost() = default;
    ~CPluginHost() { Detach(); }
    CPluginHost(const CPluginHost&) = delete;
    CPluginHost& operator=(const CPluginHost&) = delete;

    HRESULT Load(REFCLSID clsid);
    // IObjectWithSite SetSite(site); the plug-in stays loaded when it fails.
    HRESULT Attach(IUnknown* site);
    void Detach() noexcept;
    bool IsAttached() const noexcept { return m_attached; }
    IUnknown* GetPlugin() const noexcept { return m_spPlugin; }
    // The class it was made from; CLSID_NULL before Load.
    const CLSID& GetPluginClsid() const noexcept { return m_clsid; }

    // IPluginEvents OnNotification(code).
    HRESULT Notify(int code);
    HRESULT GetPanelState(IHostPanelState** state) const;
    // 0 when the panel cannot be read.
    int GetItemCount() const;
    HRESULT GetItem(int index, IUnknown** item) const;
    // The index of the listed item with that identity, or -1.
    int FindItem(IUnknown* identity) const;

    static HRESULT GetItemText(IUnknown* item, CHostItemText& text);
    static HRESULT GetItemBounds(IUnknown* item, RECT& bounds);

    // The item's Open; S_FALSE when the item leaves it to the host (which
    // has nothing to open).
    HRESULT OpenItem(int index);
    // Asks the item's OnRemoving, then takes it off the list and lets the
    // plug-in lay the rest out. S_FALSE when the item refused.
    HRESULT RemoveItem(int index);
    // RemoveItem for every listed item, bottom first; S_FALSE when any refused.
    HRESULT RemoveAll();

    HRESULT GetPanelMenu(IContextMenu** menu) const;
    HRESULT GetDropTarget(IDropTarget** target) const;

private:
    HRESULT GetPanelHelper(IPanelHelper** helper) const;

    CComPtr<IUnknown> m_spPlugin;
    CLSID m_clsid = CLSID_NULL;
    bool m_attached = false;
};
