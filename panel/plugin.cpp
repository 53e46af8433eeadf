// CPlugin's life: creation, attach and detach, destruction. The list and
// its layout are in pluginlist.cpp, sharing and the routing of what friends
// send in pluginshare.cpp, the panel menu and drops in plugincommands.cpp.
#include "panel/plugin.h"

#include <new>

#include "classlib/atlexception.h"
#include "classlib/atlstring.h"
#include "classlib/basemodule.h"
#include "classlib/combstr.h"
#include "engine/jingleclient.h"
#include "items/hintitem.h"
#include "support/fileversioninfo.h"
#include "support/iconpicture.h"
#include "support/modulepath.h"
#include "support/resourcestring.h"

namespace {

// The about text: string IDS_ABOUT with the product version's major and
// minor numbers and its third part as a letter (1 is "a"; 0 a blank).
CString AboutText() {
    unsigned int major = 0;
    unsigned int minor = 0;
    wchar_t letter = L' ';
    CFileVersionInfo version;
    if (SUCCEEDED(version.Load(GetModulePath(AtlBaseModule.GetModuleInstance())))) {
        if (const VS_FIXEDFILEINFO* fixed = version.GetFixedInfo()) {
            major = HIWORD(fixed->dwProductVersionMS);
            minor = LOWORD(fixed->dwProductVersionMS);
            const unsigned int n = HIWORD(fixed->dwProductVersionLS);
            if (n) letter = static_cast<wchar_t>(96 + n);
        }
    }
    CString text;
    text.FormatMessage(IDS_ABOUT, major, minor, letter);
    return text;
}

}  // namespace

CPlugin::CPlugin() = default;

CPlugin::~CPlugin() {
    if (m_hWnd) DestroyWindow();
    m_spDroppedItem.Release();
    m_spHintItem.Release();
    m_spTalkService.Release();
    m_spPanelHelperInner.Release();
    m_spUnkSite.Release();
}

void CPlugin::FinalRelease() noexcept {
    m_pJingleClient.reset();
}

HRESULT CPlugin::GetPanelHelper(IPanelHelper** helper) noexcept {
    return QueryInterface(IID_IPanelHelper, reinterpret_cast<void**>(helper));
}

// *** IObjectWithSite methods ***

HRESULT CPlugin::OnSetSite(IUnknown* site) noexcept {
    if (!site) {
        DetachFromSite();
        return S_OK;
    }
    try {
        return AttachToSite(site);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CPlugin::AttachToSite(IUnknown* site) {
    CComPtr<IPanelHelper> spHelper;
    HRESULT hr = GetPanelHelper(&spHelper);
    if (FAILED(hr)) return hr;
    ShowPanelTexts(spHelper);

    CComPtr<IServiceProvider> spServices;
    hr = site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&spServices));
    if (FAILED(hr)) return hr;
    CComPtr<ITalkService> spTalk;
    hr = spServices->QueryService(SID_TalkService, IID_ITalkService, reinterpret_cast<void**>(&spTalk));
    if (FAILED(hr)) return hr;
    if (!spTalk) return E_NOINTERFACE;
    m_spTalkService = spTalk;

    // Attached again without a detach: the new site gets a new engine; the
    // hint item and the window are kept.
    RetireEngine();
    m_pJingleClient = std::make_unique<CJingleClient>();
    m_pJingleClient->SetTalkService(m_spTalkService);
    m_pJingleClient->SetOfferSink(this);

    if (!m_spHintItem) {
        hr = MakeHintItem(site);
        if (FAILED(hr)) return hr;
    }
    // The hint stands in an empty list, also when the host emptied it
    // before attaching us again.
    if (LayoutItems(nullptr, nullptr) == 0) {
        m_bHintShown = false;
        ShowHint();
    }

    if (!m_hWnd && !Create(nullptr)) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

// Icons, title, the host's two options and the about text; the host's
// answers are not looked at.
HRESULT CPlugin::ShowPanelTexts(IPanelHelper* helper) {
    CComPtr<IPicture> spSmall;
    spSmall.Attach(LoadIconPicture(IDI_PLUGIN_SMALL, 0, 0, 0));
    CComPtr<IPicture> spLarge;
    spLarge.Attach(LoadIconPicture(IDI_PLUGIN, 32, 32, 0));
    helper->SetIcons(spSmall, spLarge);
    helper->SetTitle(CComBSTR(LoadResourceString(IDS_TITLE)));
    helper->SetOptions(0, 5);
    helper->SetAboutText(CComBSTR(AboutText()));
    return S_OK;
}

// The hint item, with its heading naming drops only where the site takes them.
HRESULT CPlugin::MakeHintItem(IUnknown* site) {
    CComObject<CHintItem>* hint = nullptr;
    HRESULT hr = CComObject<CHintItem>::CreateInstance(&hint);
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> spHint(hint->GetUnknown());
    CComPtr<IContentItem> spContent;
    hr = spHint->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&spContent));
    if (FAILED(hr)) return hr;
    spContent->SetItemFlags(1);
    spContent->SetDisplayFlags(1);
    CComPtr<IUnknown> spDrop;
    const bool drops = SUCCEEDED(site->QueryInterface(IID_IDropSupport, reinterpret_cast<void**>(&spDrop)));
    spDrop.Release();
    CString heading = LoadResourceString(drops ? IDS_HINT_DROP_OR_PASTE : IDS_HINT_PASTE);
    heading += LoadResourceString(IDS_HINT_TAIL);
    spContent->SetHeading(CComBSTR(heading));
    m_spHintItem = spHint;
    return S_OK;
}

void CPlugin::DetachFromSite() noexcept {
    m_spUnkSite.Release();
    if (m_hWnd) DestroyWindow();
    RetireEngine();
}

void CPlugin::RetireEngine() noexcept {
    if (!m_pJingleClient) return;
    if (m_nEngineCalls > 0) {
        try {
            m_retiredEngines.push_back(std::move(m_pJingleClient));
            return;
        } catch (const std::bad_alloc&) {
            // No room to keep it: it goes now, as without a call.
        }
    }
    m_pJingleClient.reset();
}
