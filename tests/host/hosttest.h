// What the host-class tests share: an apartment per test, the module of
// SidebarHost.dll as COM loaded it (to ask it whether anything still holds
// it), and small objects of the tests' own to aggregate or to list.
#pragma once

#include <windows.h>
#include <oleidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include "classlib/commap.h"
#include "classlib/comobject.h"
#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"
#include "host/hoststate.h"

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override { CoUninitialize(); }

    // SidebarHost.dll's DllCanUnloadNow: S_OK once no object of it lives.
    static HRESULT HostCanUnloadNow();
};

// An outer object that aggregates a host class blindly, as a plug-in
// object or an item does: IPersist is its identity, every other IID goes
// to the aggregate made on first need.
class CTestOuter : public CComObjectRoot, public IPersist {
public:
    static inline CLSID s_clsid = CLSID_NULL;  // the class to aggregate
    static inline int s_destroyed = 0;

    ~CTestOuter() { ++s_destroyed; }

    BEGIN_COM_MAP(CTestOuter)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY_AUTOAGGREGATE_BLIND(s_clsid, m_spInner)
    END_COM_MAP()

    LONG RefCount() const { return m_dwRef; }

    // *** IPersist methods ***
    STDMETHOD(GetClassID)(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_NULL;
        return S_OK;
    }

    CComPtr<IUnknown> m_spInner;
};

// A listed item of the tests: IPersist is its identity, IOleWindow a second
// interface. It counts its live objects and runs a hook as it goes.
class CTestItem : public CComObjectRoot, public IPersist, public IOleWindow {
public:
    static inline int s_live = 0;
    static inline void (*s_onDestroy)(CTestItem*) = nullptr;

    CTestItem() { ++s_live; }
    ~CTestItem() {
        if (s_onDestroy) s_onDestroy(this);
        --s_live;
    }

    BEGIN_COM_MAP(CTestItem)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY(IOleWindow)
    END_COM_MAP()

    // A new item with one reference for the caller.
    static CComPtr<IPersist> Make();

    // *** IPersist methods ***
    STDMETHOD(GetClassID)(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_NULL;
        return S_OK;
    }
    // *** IOleWindow methods ***
    STDMETHOD(GetWindow)(HWND* window) override {
        if (window) *window = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL /*enter*/) override { return E_NOTIMPL; }
};

// A change sink that records what it heard.
class CTestSink : public CComObjectRoot, public IHostChangeSink {
public:
    BEGIN_COM_MAP(CTestSink)
        COM_INTERFACE_ENTRY(IHostChangeSink)
    END_COM_MAP()

    // A new sink with one reference for the caller.
    static CComPtr<IHostChangeSink> Make(CTestSink** sink);

    // *** IHostChangeSink methods ***
    STDMETHOD(OnHostChange)(IUnknown* source, ULONG what) override {
        ++m_calls;
        m_what |= what;
        m_source = source;
        return S_OK;
    }

    int m_calls = 0;
    ULONG m_what = 0;              // every change heard, or-ed
    IUnknown* m_source = nullptr;  // the last source, not held
};
