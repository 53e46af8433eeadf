#include "engine/jingleclient.h"

#include <new>

#include "classlib/atlexception.h"
#include "classlib/combstr.h"
#include "engine/talktext.h"
#include "p2p/base/random.h"
#include "p2p/session/sessionconstants.h"
#include "p2p/session/sessionmanager.h"
#include "p2p/session/tunnelsessionclient.h"
#include "p2p/xml/xmlelement.h"
#include "p2p/xmpp/constants.h"

namespace {

// The live clients of this OS thread, newest first (linked through
// m_pOlder), and the library thread that was current before the first.
thread_local CJingleClient* t_newestClient = nullptr;
thread_local p2p::Thread* t_currentBeforeClients = nullptr;

// Whether what an element prints as is certainly longer than `limit`: the
// names, values and text it holds are a lower bound of its printed size.
// Walks without recursion and stops as soon as the bound is passed.
bool CertainlyLongerThan(const p2p::XmlElement* root, size_t limit) {
    size_t total = 0;
    const p2p::XmlChild* node = root;
    while (node) {
        if (const p2p::XmlText* text = node->AsText()) {
            total += text->Text().size();
        } else {
            const p2p::XmlElement* element = node->AsElement();
            total += 3 + element->Name().LocalPart().size();  // "<a/>" at least
            for (const p2p::XmlAttr& attr : element->Attrs()) total += 4 + attr.name.LocalPart().size() + attr.value.size();
            if (total > limit) return true;
            if (element->FirstChild()) {
                node = element->FirstChild();
                continue;
            }
        }
        if (total > limit) return true;
        // Next in document order: a sibling, or the sibling of an ancestor
        // below the root.
        while (node != root && !node->NextChild()) node = node->Parent();
        node = node == root ? nullptr : node->NextChild();
    }
    return false;
}

}  // namespace

// Makes a client's thread current for one call into the library, and on
// leaving makes the newest live client's current again. It keeps no pointer
// to the client, so the call may destroy it.
class CJingleClient::CCurrentScope {
public:
    explicit CCurrentScope(CJingleClient* client) { p2p::ThreadManager::SetCurrent(&client->m_thread); }
    CCurrentScope(const CCurrentScope&) = delete;
    CCurrentScope& operator=(const CCurrentScope&) = delete;
    ~CCurrentScope() { RestoreCurrent(); }

    static void RestoreCurrent() {
        p2p::ThreadManager::SetCurrent(t_newestClient ? &t_newestClient->m_thread : t_currentBeforeClients);
    }
};

CJingleClient::CJingleClient() : CJingleClient(CEngineSettings::Load()) {}

CJingleClient::CJingleClient(const CEngineSettings& settings)
    : m_stunAddress(settings.StunAddress()),
      m_networkManager(),
      m_portAllocator(&m_networkManager, m_stunAddress),
      m_socketServer(&m_thread),  // keeps the pointer until its window's first message
      m_thread(&m_socketServer),
      m_spTalkService(),
      m_pOfferSink(nullptr) {
    m_networkManager.set_allow_loopback(settings.allowLoopback);
    m_portAllocator.set_max_segment_size(settings.maxSegmentSize);
    p2p::InitRandom();

    // The session manager takes the current thread as its own, so this
    // client's thread must be current first.
    if (!t_newestClient) t_currentBeforeClients = p2p::ThreadManager::CurrentThread();
    m_pOlder = t_newestClient;
    t_newestClient = this;
    p2p::ThreadManager::SetCurrent(&m_thread);

    try {
        m_pSessionManager = std::make_unique<p2p::SessionManager>(&m_portAllocator);
        m_pSessionManager->set_session_timeout(settings.sessionTimeoutSeconds);
        // Signalling is the talk service, which is always ready.
        m_pSessionManager->SignalRequestSignaling.connect(m_pSessionManager.get(),
                                                          &p2p::SessionManager::OnSignalingReady);
        m_pTunnelClient = std::make_unique<p2p::TunnelSessionClient>(p2p::Jid(), m_pSessionManager.get());
        m_pTunnelClient->SignalSendStanza.connect(this, &CJingleClient::OnSendStanza);
        m_pTunnelClient->SignalIncomingTunnel.connect(this, &CJingleClient::OnIncomingTunnel);
    } catch (...) {
        m_pTunnelClient.reset();
        m_pSessionManager.reset();
        t_newestClient = m_pOlder;
        CCurrentScope::RestoreCurrent();
        throw;
    }
}

CJingleClient::~CJingleClient() {
    {
        // The terminates of the open tunnels go out through the talk service.
        CCurrentScope scope(this);
        m_pTunnelClient.reset();
        m_pSessionManager.reset();
    }
    m_spTalkService.Release();

    CJingleClient** link = &t_newestClient;
    while (*link && *link != this) link = &(*link)->m_pOlder;
    if (*link) *link = m_pOlder;
    CCurrentScope::RestoreCurrent();
    if (!t_newestClient) t_currentBeforeClients = nullptr;
}

void CJingleClient::SetTalkService(ITalkService* talk) {
    m_spTalkService = talk;  // the new one is counted before the old one goes
}

p2p::StreamInterface* CJingleClient::CreateTunnel(const p2p::Jid& to, const std::string& description) {
    CCurrentScope scope(this);
    return m_pTunnelClient->CreateTunnel(to, description);
}

void CJingleClient::OnHostStanza(IUnknown* pFriend, const p2p::XmlElement* stanza) {
    if (!stanza) return;
    // The session layer refuses such a stanza anyway; refuse it before it
    // is copied.
    if (CertainlyLongerThan(stanza, p2p::kMaxStanzaSize)) return;
    // Without a friend the sender is unknown, and a session stanza is
    // nothing without its sender.
    CComQIPtr<IFriend> spFriend(pFriend);
    if (!spFriend) return;

    auto copy = std::make_unique<p2p::XmlElement>(*stanza);
    std::string from;
    CComBSTR address;
    if (SUCCEEDED(spFriend->GetAddress(&address))) from = BstrToUtf8(address);
    spFriend.Release();
    // The session layer sees the sender that the host named, never one that
    // the text claims.
    copy->SetAttr(p2p::QN_FROM, from);

    const std::string& type = copy->Attr(p2p::QN_TYPE);
    CCurrentScope scope(this);
    if (type == p2p::STR_SET) {
        m_pTunnelClient->OnIncomingStanza(copy.get());
    } else if (type == p2p::STR_RESULT) {
        m_pTunnelClient->OnFailedSend(copy.get(), copy.get());
    }
    // The call may have destroyed this client; only locals are left.
}

void CJingleClient::OnSendStanza(p2p::SessionClient* client, const p2p::XmlElement* stanza, int flag) {
    // Flag 0 hands the stanza over; an acknowledgement stays the client's.
    std::unique_ptr<const p2p::XmlElement> owned(flag == 0 ? stanza : nullptr);
    if (!stanza) return;
    // A session message that does not go out ends its session at once
    // (a friend the talk service cannot reach); a lost acknowledgement
    // costs nothing.
    if (!SendToTalkService(stanza) && flag == 0 && client) client->OnUndeliveredStanza(stanza);
}

bool CJingleClient::SendToTalkService(const p2p::XmlElement* stanza) {
    const std::string& to = stanza->Attr(p2p::QN_TO);
    if (!m_spTalkService || to.empty()) return false;
    // The signal comes from inside the session layer, which must not be
    // unwound: a stanza that cannot be converted fails like one that the
    // talk service cannot send.
    try {
        CComBSTR bstrText = Utf8ToBstr(stanza->Str());
        CComBSTR bstrTo = Utf8ToBstr(to);
        CComPtr<ITalkService> spTalk(m_spTalkService);  // the call may clear ours
        return SUCCEEDED(spTalk->SendMessage(bstrTo, bstrText));
    } catch (const CAtlException&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

void CJingleClient::OnIncomingTunnel(p2p::TunnelSessionClient* /*client*/, p2p::Jid from, std::string description,
                                     p2p::Session* session) {
    if (!m_pOfferSink) return;
    if (!m_pOfferSink->AcceptOffer(from, description)) return;
    p2p::StreamInterface* stream = m_pTunnelClient->AcceptTunnel(session);
    if (!stream) return;
    m_pOfferSink->OnTunnelOffer(from, description, stream);
}
