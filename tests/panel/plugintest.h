// What the CPlugin tests share: the host-class fixture (an apartment per
// test), a site of the
// tests' own (the plug-in's seam to its host: talk service, panel metrics,
// drop support, each optional), a listed item that aggregates the real
// ContentItemHelper and records its site, and a class factory that stands
// in front of the real PanelHelper to count creations or refuse them.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <ocidl.h>

#include <vector>

#include <gtest/gtest.h>

#include "classlib/combstr.h"
#include "classlib/commap.h"
#include "classlib/comobject.h"
#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"
#include "classlib/objectwithsiteimpl.h"
#include "host/hoststate.h"
#include "panel/plugin.h"
#include "tests/host/hosttest.h"

class PluginTest : public HostTest {
protected:
    // A new CPlugin as the class object makes it, with one reference.
    static CComPtr<IUnknown> MakePlugin(CPlugin** plugin = nullptr);
    // The panel state that the aggregated PanelHelper keeps.
    static CComPtr<IHostPanelState> PanelOf(IUnknown* plugin);
    // The listed objects, top first, as identities.
    static std::vector<CComPtr<IUnknown>> Listed(IUnknown* plugin);
    static RECT BoundsOf(IUnknown* item);
    static CComBSTR HeadingOf(IUnknown* item);
};

// A talk service that takes every message and delivers none.
class CTestTalk : public CComObjectRoot, public ITalkService {
public:
    BEGIN_COM_MAP(CTestTalk)
        COM_INTERFACE_ENTRY(ITalkService)
    END_COM_MAP()

    static CComPtr<ITalkService> Make();

    // *** ITalkService methods ***
    STDMETHOD(SendMessage)(BSTR /*to*/, BSTR /*text*/) override { return S_OK; }
    STDMETHOD(GetFriends)(VARIANT* friends) override;
};

// The host's side of the plug-in's site.
class CTestSite : public CComObjectRoot, public IPanelMetrics, public IServiceProvider, public IDropSupport {
public:
    struct Options {
        bool services = true;  // answers IServiceProvider
        bool talk = true;      // ... with a talk service
        bool drops = true;     // answers IDropSupport
        int width = 200;
        int height = 300;
        ITalkService* talkService = nullptr;  // the test's own, in place of CTestTalk
    };

    BEGIN_COM_MAP(CTestSite)
        COM_INTERFACE_ENTRY(IPanelMetrics)
        {&IID_IServiceProvider, nullptr, &CTestSite::QueryOptional},
        {&IID_IDropSupport, nullptr, &CTestSite::QueryOptional},
    END_COM_MAP()

    static CComPtr<IUnknown> Make(const Options& options);

    // *** IPanelMetrics methods ***
    STDMETHOD(GetWidth)(int* width) override;
    STDMETHOD(GetHeight)(int* height) override;
    // *** IServiceProvider methods ***
    STDMETHOD(QueryService)(REFGUID service, REFIID iid, void** out) override;

private:
    static HRESULT QueryOptional(void* object, REFIID iid, void** out) noexcept;

    Options m_options;
    CComPtr<ITalkService> m_spTalk;
};

// A listed item: IPersist is its identity, the real ContentItemHelper its
// entry, and it keeps the site the plug-in gives it.
class CTestListItem : public CComObjectRoot, public IPersist, public IObjectWithSiteImpl<CTestListItem> {
public:
    BEGIN_COM_MAP(CTestListItem)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY(IObjectWithSite)
        COM_INTERFACE_ENTRY_AUTOAGGREGATE_BLIND(CLSID_ContentItemHelper, m_spInner)
    END_COM_MAP()

    static CComPtr<IUnknown> Make(CTestListItem** item = nullptr);
    void FinalRelease() noexcept { m_spUnkSite.Release(); }

    // *** IPersist methods ***
    STDMETHOD(GetClassID)(CLSID* clsid) override;

    IUnknown* Site() const { return m_spUnkSite; }
    CComPtr<IUnknown> m_spInner;
};

// Registered for CLSID_PanelHelper in this apartment while it lives: each
// creation is counted and handed to the real class, or refused while
// `refuse` is set.
class CPanelHelperGate {
public:
    CPanelHelperGate();
    ~CPanelHelperGate();

    int created = 0;
    int refused = 0;
    bool refuse = false;

private:
    class CFactory;
    CComPtr<IClassFactory> m_spReal;
    CComPtr<IClassFactory> m_spGate;
    DWORD m_cookie = 0;
};

// How many windows of the engine's socket server this thread owns.
int EngineWindows();
