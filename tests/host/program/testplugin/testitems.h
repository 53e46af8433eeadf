// The test plug-in's list entries. CTestHintItem draws its grey heading
// itself; CTestTextItem leaves its drawing to the host and has a menu
// (Open, Copy, Save..., Remove), a details view and a removal veto for
// headings that start with "keep". Both aggregate the host's
// ContentItemHelper for everything else.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "classlib/commap.h"
#include "classlib/comobject.h"
#include "classlib/objectwithsiteimpl.h"
#include "module/hostinterfaces.h"

class CTestHintItem : public CComObjectRoot, public IContentItemCallbacks {
public:
    BEGIN_COM_MAP(CTestHintItem)
        COM_INTERFACE_ENTRY(IContentItemCallbacks)
        COM_INTERFACE_ENTRY_AUTOAGGREGATE_BLIND(CLSID_ContentItemHelper, m_spInner)
    END_COM_MAP()

    // *** IContentItemCallbacks methods ***
    STDMETHOD(Draw)(int flags, HDC hdc, const RECT* rect) override;
    STDMETHOD(GetHeight)(int /*flags*/, HDC /*hdc*/, int /*width*/, int* /*height*/) override { return E_NOTIMPL; }
    STDMETHOD(Open)() override { return E_NOTIMPL; }
    STDMETHOD(CreateDetailsView)(BSTR* /*title*/, int* /*flags*/, IUnknown** /*view*/,
                                 VARIANT_BOOL* /*cancel*/) override {
        return E_NOTIMPL;
    }
    STDMETHOD(OnRemoving)(VARIANT_BOOL* /*cancel*/) override { return E_NOTIMPL; }

    CComPtr<IUnknown> m_spInner;
};

class CTestTextItem : public CComObjectRoot,
                      public IContentItemCallbacks,
                      public IObjectWithSiteImpl<CTestTextItem>,
                      public IContextMenu {
public:
    BEGIN_COM_MAP(CTestTextItem)
        COM_INTERFACE_ENTRY(IContentItemCallbacks)
        COM_INTERFACE_ENTRY(IObjectWithSite)
        COM_INTERFACE_ENTRY(IContextMenu)
        COM_INTERFACE_ENTRY_AUTOAGGREGATE_BLIND(CLSID_ContentItemHelper, m_spInner)
    END_COM_MAP()

    // A new item with one reference for the caller; path: a file the item
    // stands for (empty for a text).
    static HRESULT Create(const std::wstring& heading, const std::wstring& subtitle, const std::wstring& status,
                          const std::wstring& path, IUnknown** out);

    // *** IContentItemCallbacks methods ***
    STDMETHOD(Draw)(int /*flags*/, HDC /*hdc*/, const RECT* /*rect*/) override { return E_NOTIMPL; }
    STDMETHOD(GetHeight)(int /*flags*/, HDC /*hdc*/, int /*width*/, int* /*height*/) override { return E_NOTIMPL; }
    STDMETHOD(Open)() override;
    STDMETHOD(CreateDetailsView)(BSTR* title, int* flags, IUnknown** view, VARIANT_BOOL* cancel) override;
    STDMETHOD(OnRemoving)(VARIANT_BOOL* cancel) override;

    // *** IContextMenu methods ***
    STDMETHOD(QueryContextMenu)(HMENU menu, UINT index, UINT first, UINT last, UINT flags) override;
    STDMETHOD(InvokeCommand)(CMINVOKECOMMANDINFO* info) override;
    STDMETHOD(GetCommandString)(UINT_PTR /*command*/, UINT /*type*/, UINT* /*reserved*/, CHAR* /*name*/,
                                UINT /*size*/) override {
        return E_NOTIMPL;
    }

    CComPtr<IUnknown> m_spInner;

private:
    HRESULT Copy();
    HRESULT Save(HWND owner);
    HRESULT Remove();

    std::wstring m_text;
    std::wstring m_path;
};
