// CTestPlugin: a small display plug-in that exercises the host program the
// way the real one will: it aggregates the host's PanelHelper, takes the
// talk service from its site, lists a hint item that draws itself, lays its
// list out on the host's notification 4, pastes text (shared with a friend
// chosen in its "Share Item" dialog and sent as a talk message), files and
// pictures, takes one dropped file, and lists every talk message it
// receives as "From <name>". A send that fails shows a message box.
#pragma once

#include <windows.h>
#include <oleidl.h>
#include <shobjidl.h>

#include <string>

#include "classlib/comcoclass.h"
#include "classlib/commap.h"
#include "classlib/comobject.h"
#include "tests/host/program/testplugin/testpluginids.h"

class CTestPlugin : public CComObjectRoot,
                    public CComCoClass<CTestPlugin, &CLSID_HostTestPlugin>,
                    public IPluginEvents,
                    public IObjectWithSite,
                    public IContextMenu,
                    public IDropTarget,
                    public ITestContainer {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_TESTPLUGIN)

    BEGIN_COM_MAP(CTestPlugin)
        COM_INTERFACE_ENTRY(IPluginEvents)
        COM_INTERFACE_ENTRY_IID(IID_IPluginEvents2, IPluginEvents)
        COM_INTERFACE_ENTRY(ITestContainer)
        COM_INTERFACE_ENTRY(IObjectWithSite)
        COM_INTERFACE_ENTRY(IDropTarget)
        COM_INTERFACE_ENTRY(IContextMenu)
        COM_INTERFACE_ENTRY_AUTOAGGREGATE_BLIND(CLSID_PanelHelper, m_spInner)
    END_COM_MAP()

    // *** IPluginEvents methods ***
    STDMETHOD(OnNotification)(int code) override;
    STDMETHOD(OnTalkMessage)(IUnknown* from, BSTR text) override;

    // *** IObjectWithSite methods ***
    STDMETHOD(SetSite)(IUnknown* site) override;
    STDMETHOD(GetSite)(REFIID iid, void** out) override;

    // *** IContextMenu methods ***
    STDMETHOD(QueryContextMenu)(HMENU menu, UINT index, UINT first, UINT last, UINT flags) override;
    STDMETHOD(InvokeCommand)(CMINVOKECOMMANDINFO* info) override;
    STDMETHOD(GetCommandString)(UINT_PTR /*command*/, UINT /*type*/, UINT* /*reserved*/, CHAR* /*name*/,
                                UINT /*size*/) override {
        return E_NOTIMPL;
    }

    // *** IDropTarget methods ***
    STDMETHOD(DragEnter)(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    STDMETHOD(DragOver)(DWORD keys, POINTL point, DWORD* effect) override;
    STDMETHOD(DragLeave)() override { return S_OK; }
    STDMETHOD(Drop)(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

    // *** ITestContainer methods ***
    STDMETHOD(RemoveTestItem)(IUnknown* item) override;

    CComPtr<IUnknown> m_spInner;

private:
    HRESULT GetHelper(IPanelHelper** helper);
    HRESULT AddItem(IUnknown* item);
    void ShowHint();
    void Layout();
    HRESULT Paste();
    HRESULT ShareText(const std::wstring& text);
    static bool OneFile(IDataObject* data, std::wstring* path);

    CComPtr<IUnknown> m_spSite;
    CComPtr<ITalkService> m_spTalk;
    CComPtr<IUnknown> m_spHint;
    bool m_hintShown = false;
    bool m_dropAcceptable = false;
    int m_itemHeight = 0;
};
