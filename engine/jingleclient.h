// CJingleClient: the front of the sharing engine. It owns the whole
// peer-to-peer stack of one plug-in object, carries session stanzas
// between the library's session client and the host's talk service, opens
// tunnels to friends and offers incoming ones to its sink.
//
// Everything runs on the thread that made the client (the host's
// user-interface thread): the library thread object is never started, and
// the socket server's hidden window, dispatched by that thread's own
// message loop, drains the queue and delivers socket events.
//
// Stanzas out: each session stanza is printed and handed to the talk
// service as SendMessage(its "to", its text); a session whose message the
// service refuses ends at once, and its stream gets SE_CLOSE with
// WSAEHOSTUNREACH. Stanzas in: the host names
// the sender with a friend object; the client works on a copy whose "from"
// is that friend's address, whatever the text said, and hands "set" to the
// session client and "result" to its result entry. Anything else is dropped.
//
// Several clients on one thread: the library finds "its" thread through the
// thread's current library thread (channels take their sockets from it,
// streams post their events to it). Each client makes its own thread
// current for everything it calls into the library (construction,
// CreateTunnel, OnHostStanza) and puts back what was current afterwards.
// Between calls the newest live client's thread is current; destroying a
// client makes the newest remaining one's current again, and after the last
// one the thread that was current before the first (normally none).
// Library events raised from one client's window while another client's
// thread is current post their follow-up messages to that queue, which its
// own window drains; a client destroyed with such messages queued drops
// them, so give each copy of the plug-in its own thread where two must run
// transfers side by side for long.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <unknwn.h>

#include <memory>
#include <string>

#include "classlib/comptr.h"
#include "engine/enginesettings.h"
#include "engine/itemoffersink.h"
#include "engine/win32msgsocketserver.h"
#include "module/hostinterfaces.h"
#include "p2p/base/sigslot.h"
#include "p2p/base/socketaddress.h"
#include "p2p/base/thread.h"
#include "p2p/transport/basicportallocator.h"
#include "p2p/transport/networkmanager.h"
#include "p2p/xmpp/jid.h"

namespace p2p {
class Session;
class SessionClient;
class SessionManager;
class StreamInterface;
class TunnelSessionClient;
class XmlElement;
}  // namespace p2p

class CJingleClient : public p2p::has_slots<> {
public:
    // The settings of HKCU\Software\Dromlet (CEngineSettings).
    CJingleClient();
    explicit CJingleClient(const CEngineSettings& settings);
    CJingleClient(const CJingleClient&) = delete;
    CJingleClient& operator=(const CJingleClient&) = delete;
    // Ends every tunnel with a terminate to its peer; streams still held
    // answer errors from then on.
    virtual ~CJingleClient();

    // Keeps `talk` with one reference; NULL lets go.
    void SetTalkService(ITalkService* talk);
    // Not owned or counted: the caller keeps the sink alive as long as the
    // client.
    void SetOfferSink(IItemOfferSink* sink) { m_pOfferSink = sink; }

    // A new stream to `to` that carries `description` to the friend, owned
    // by the caller; NULL when the library made no tunnel.
    p2p::StreamInterface* CreateTunnel(const p2p::Jid& to, const std::string& description);

    // A session stanza that the host delivered from `pFriend` (its IFriend
    // names the sender). The caller keeps `stanza`; the client works on a
    // copy. A stanza without a friend object that answers IFriend, or
    // larger than the library takes, is dropped.
    void OnHostStanza(IUnknown* pFriend, const p2p::XmlElement* stanza);

    // *** Receivers of the tunnel client's signals ***
    // flag 0: the stanza is handed over; 1: an acknowledgement that stays
    // the session client's. A handed-over stanza that the talk service
    // does not take (no talk service, no such friend) is reported to the
    // session client, which ends its session.
    void OnSendStanza(p2p::SessionClient* client, const p2p::XmlElement* stanza, int flag);
    void OnIncomingTunnel(p2p::TunnelSessionClient* client, p2p::Jid from, std::string description,
                          p2p::Session* session);

    // The library's parts, for tests and benchmarks.
    p2p::Thread* thread() { return &m_thread; }
    Win32MsgSocketServer* socket_server() { return &m_socketServer; }
    p2p::SessionManager* session_manager() const { return m_pSessionManager.get(); }

private:
    class CCurrentScope;

    // Whether the talk service took the stanza.
    bool SendToTalkService(const p2p::XmlElement* stanza);

    // Declared, and so built, in this order; destroyed in the reverse.
    p2p::SocketAddress m_stunAddress;
    p2p::NetworkManager m_networkManager;
    p2p::BasicPortAllocator m_portAllocator;
    Win32MsgSocketServer m_socketServer;
    p2p::Thread m_thread;
    CComPtr<ITalkService> m_spTalkService;
    IItemOfferSink* m_pOfferSink;
    std::unique_ptr<p2p::SessionManager> m_pSessionManager;
    std::unique_ptr<p2p::TunnelSessionClient> m_pTunnelClient;

    // The live clients of this OS thread, newest first, and what was
    // current before the oldest.
    CJingleClient* m_pOlder = nullptr;
    p2p::Thread* m_pCurrentBefore = nullptr;
};
