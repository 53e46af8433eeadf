// CPlugin's share flow and the routing of what friends send: sharing an
// item with a friend chosen in the "Share Item" dialog, talk messages by
// the namespace of their root element, and the engine's incoming tunnels.
#include "panel/plugin.h"

#include <memory>
#include <new>
#include <string>

#include "classlib/atlexception.h"
#include "classlib/combstr.h"
#include "classlib/comvariant.h"
#include "engine/jingleclient.h"
#include "engine/talktext.h"
#include "items/descriptionnames.h"
#include "items/itemfactory.h"
#include "p2p/xml/xmlelement.h"
#include "p2p/xmpp/constants.h"
#include "panel/objectarray.h"
#include "panel/offeredstream.h"
#include "support/releaselater.h"
#include "panel/sharedialog.h"
#include "support/bugreport.h"

namespace {

// Both texts hold the same UTF-16 units: an address matches only as it is
// written, letter case counting, with no locale's idea of equal letters.
bool SameAddress(BSTR a, const std::wstring& b) {
    const UINT length = SysStringLen(a);
    return length == b.size() && (length == 0 || wmemcmp(a, b.data(), length) == 0);
}

// A friend's name as the texts show it: a NULL BSTR is the empty name.
PCWSTR DisplayName(const CComBSTR& name) {
    return name.m_str ? name.m_str : L"";
}

// The display name of a friend object; NULL when it has none.
CComBSTR FriendName(IUnknown* friendObject) {
    CComBSTR name;
    CComQIPtr<IFriend> spFriend(friendObject);
    if (spFriend) spFriend->GetDisplayName(&name);
    return name;
}

// The description that Describe hands out, deleted on every path.
struct ElementOut {
    p2p::XmlElement* element = nullptr;
    ~ElementOut() { delete element; }
};

}  // namespace

// Marks a call into the engine. The host may detach this object while the
// call runs (its talk service is called from within); the engine then stays
// until the call returns, and so does this object.
class CPlugin::CEngineCall {
public:
    explicit CEngineCall(CPlugin* plugin) : m_plugin(plugin), m_spSelf(plugin->GetUnknown()) {
        ++m_plugin->m_nEngineCalls;
    }
    ~CEngineCall() {
        if (--m_plugin->m_nEngineCalls == 0) m_plugin->m_retiredEngines.clear();
    }
    CEngineCall(const CEngineCall&) = delete;
    CEngineCall& operator=(const CEngineCall&) = delete;

private:
    CPlugin* m_plugin;
    CComPtr<IUnknown> m_spSelf;  // released last, after the count
};

// *** The share flow ***

HRESULT CPlugin::ShareWithFriend(ISharedItem* item) noexcept {
    if (!item) return E_POINTER;
    if (!m_spTalkService || !m_pJingleClient) return E_UNEXPECTED;

    // The dialog's modal loop lets the host detach and release this object
    // meanwhile, or take the item out of whatever held it.
    CComPtr<IUnknown> spSelf(GetUnknown());
    CComPtr<ISharedItem> spItem(item);
    CComQIPtr<IDispatch> spSiteDispatch(m_spUnkSite);
    CComPtr<IUnknown> spFriend;
    INT_PTR answer = IDCANCEL;
    {
        CShareDialog dialog(spSiteDispatch, spItem, &spFriend, m_spTalkService);
        answer = dialog.DoModal(GetActiveWindow());
    }
    if (answer != IDOK || !spFriend) return S_FALSE;
    try {
        return SendToFriend(spItem, spFriend);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CPlugin::SendToFriend(ISharedItem* item, IUnknown* friendObject) {
    ElementOut description;
    bool needsTunnel = false;
    HRESULT hr = item->Describe(friendObject, &description.element, &needsTunnel);
    if (FAILED(hr)) return hr;
    if (!description.element) return E_UNEXPECTED;

    CComQIPtr<IFriend> spFriend(friendObject);
    if (!spFriend) return E_NOINTERFACE;
    CComBSTR address;
    hr = spFriend->GetAddress(&address);
    if (FAILED(hr)) return hr;

    if (!needsTunnel) {
        // A text or link travels whole; the sender's list does not show it.
        CComBSTR text = Utf8ToBstr(description.element->Str());
        return m_spTalkService->SendMessage(address, text);
    }

    // A picture or file: listed first, then its tunnel. The dialog may have
    // outlasted the attachment, and without the engine there is no tunnel.
    if (!m_pJingleClient) return E_UNEXPECTED;
    CComQIPtr<IContentItemEx> spEntry(item);
    if (spEntry) {
        CString line;
        line.FormatMessage(IDS_TO, DisplayName(FriendName(friendObject)));
        spEntry->SetSource(CComBSTR(line));
    }
    hr = AddItem(item);
    if (FAILED(hr)) return hr;
    const p2p::Jid to(BstrToUtf8(address));
    std::unique_ptr<p2p::StreamInterface> stream;
    {
        CEngineCall call(this);
        stream.reset(m_pJingleClient->CreateTunnel(to, description.element->Str()));
    }
    if (!stream) return E_FAIL;  // the item stays listed, " (starting)"
    hr = item->Send(friendObject, description.element, stream.get());
    if (FAILED(hr)) {
        stream->Close();
        return hr;  // the item shows its own error
    }
    stream.release();  // the item's now
    return hr;
}

// *** IPluginEvents methods ***

STDMETHODIMP CPlugin::OnTalkMessage(IUnknown* from, BSTR text) {
    std::unique_ptr<p2p::XmlElement> element;
    try {
        element = ParseTalkMessage(text);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!element) return E_INVALIDARG;

    const std::string& ns = element->Name().Namespace();
    if (ns == p2p::NS_CLIENT) {
        if (m_pJingleClient) {
            CEngineCall call(this);
            m_pJingleClient->OnHostStanza(from, element.get());
        }
    } else if (ns == NS_DROMLET) {
        // Only friends list items here, as only friends open tunnels.
        if (!IsListedFriend(from)) return S_OK;
        // The prompt for an item no kind recognises is modal.
        CComPtr<IUnknown> spSelf(GetUnknown());
        CComPtr<IUnknown> spFrom(from);
        OnItemOffer(spFrom, element.get(), nullptr);
    }
    return S_OK;
}

bool CPlugin::OnItemOffer(IUnknown* friendObject, const p2p::XmlElement* element, p2p::StreamInterface* stream,
                          bool promptLater) noexcept {
    CComPtr<ISharedItem> spItem;
    const HRESULT hr = CreateItemFromXml(friendObject, element, stream, &spItem);
    if (FAILED(hr)) {
        const CString name = DisplayName(FriendName(friendObject));
        if (promptLater || m_bPrompting) {
            QueueUnrecognized(name);
        } else {
            // Modal: the caller holds this object across it.
            PromptUnrecognized(name);
        }
        return false;
    }
    if (!spItem) return false;
    AddItem(spItem);
    return true;
}

LRESULT CPlugin::OnOfferUnrecognized(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    // An open prompt posts again when it closes.
    if (m_bPrompting || m_unrecognizedFrom.empty()) return 0;
    const CString name = m_unrecognizedFrom.front();
    m_unrecognizedFrom.pop_front();
    // Across the box the host may detach and release this object; the last
    // reference must not go inside this window's own handler.
    GetUnknown()->AddRef();
    PromptUnrecognized(name);
    ReleaseLater(GetUnknown());
    return 0;
}

void CPlugin::PromptUnrecognized(const CString& name) noexcept {
    m_bPrompting = true;
    PromptBugReport(IDS_ITEM_UNRECOGNIZED, ReportUnrecognizedItem, name);
    m_bPrompting = false;
    if (m_hWnd && !m_unrecognizedFrom.empty()) PostMessage(WM_OFFERUNRECOGNIZED);
}

void CPlugin::QueueUnrecognized(const CString& name) noexcept {
    for (const CString& waiting : m_unrecognizedFrom)
        if (waiting == name) return;
    if (m_unrecognizedFrom.size() >= kMaxUnrecognizedWaiting) return;
    try {
        m_unrecognizedFrom.push_back(name);
    } catch (const std::bad_alloc&) {
        return;  // no prompt, the rest as without
    }
    if (m_hWnd && !m_bPrompting) PostMessage(WM_OFFERUNRECOGNIZED);
}

// *** The friend lookup for tunnels ***

bool CPlugin::FindFriend(const p2p::Jid& from, IUnknown** friendObject) noexcept {
    *friendObject = nullptr;
    std::wstring sender;
    try {
        CComBSTR text = Utf8ToBstr(from.Str());
        sender.assign(text.m_str ? text.m_str : L"", text.Length());
    } catch (const CAtlException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return FindFriend(sender, friendObject);
}

bool CPlugin::FindFriend(const std::wstring& sender, IUnknown** friendObject) noexcept {
    *friendObject = nullptr;
    if (!m_spTalkService) return false;
    if (sender.empty()) return false;  // an invalid address is nobody's

    CComVariant friends;
    if (FAILED(m_spTalkService->GetFriends(&friends))) return false;
    ForEachObject(friends, [&](IUnknown* object) {
        CComQIPtr<IFriend> spFriend(object);
        CComBSTR address;
        if (!spFriend || FAILED(spFriend->GetAddress(&address)) || !SameAddress(address, sender)) return true;
        *friendObject = object;
        object->AddRef();
        return false;
    });
    return *friendObject != nullptr;
}

bool CPlugin::IsListedFriend(IUnknown* from) noexcept {
    CComQIPtr<IFriend> spFrom(from);
    CComBSTR address;
    if (!spFrom || FAILED(spFrom->GetAddress(&address))) return false;
    try {
        CComPtr<IUnknown> spFriend;
        return FindFriend(std::wstring(address.m_str ? address.m_str : L"", address.Length()), &spFriend);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// *** IItemOfferSink methods ***

bool CPlugin::AcceptOffer(const p2p::Jid& from, const std::string& /*description*/) {
    CComPtr<IUnknown> spFriend;
    return FindFriend(from, &spFriend);
}

void CPlugin::OnTunnelOffer(const p2p::Jid& from, const std::string& description, p2p::StreamInterface* stream) {
    if (!stream) return;
    std::unique_ptr<COfferedStream> offered;
    try {
        offered = std::make_unique<COfferedStream>(stream);
    } catch (const std::bad_alloc&) {
        stream->Close();
        delete stream;
        return;
    }
    const p2p::LivenessGuard alive = offered->Alive();
    CComPtr<IUnknown> spFriend;
    if (FindFriend(from, &spFriend)) {
        std::unique_ptr<p2p::XmlElement> element;
        try {
            element = p2p::XmlElement::ForStr(description);
        } catch (const std::bad_alloc&) {
        }
        // Called inside the engine: a prompt waits for the panel window.
        if (element) OnItemOffer(spFriend, element.get(), offered.get(), true);
    }
    // An item that took the stream listens to it, or has deleted it already;
    // one that nobody took is closed so that the sender's transfer ends.
    if (!alive || offered->Taken()) {
        offered.release();
        return;
    }
    offered->Close();
}
