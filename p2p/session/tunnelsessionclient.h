// TunnelSessionClient: the session client of tunnels, each carrying one
// reliable byte stream and the description text of the item it carries
// (docs/protocol.md, "Sessions").
//
// CreateTunnel offers a tunnel to a peer and hands out its stream at once;
// a received offer comes out through SignalIncomingTunnel, and
// AcceptTunnel hands out its stream. The streams are TunnelStreams and
// belong to their holders.
#pragma once

#include "p2p/base/sigslot.h"
#include "p2p/session/sessionclient.h"

#include <map>
#include <memory>
#include <string>

namespace p2p {

class Session;
class StreamInterface;
class TunnelSession;

class TunnelSessionClient : public SessionClient {
public:
    TunnelSessionClient(const Jid& jid, SessionManager* manager);
    // Ends every tunnel of this client with a terminate to its peer; the
    // streams get no event and answer errors from then on.
    ~TunnelSessionClient() override;

    // A new stream that the caller owns, offered to `to` with the
    // description text; NULL when no tunnel can be made (an invalid
    // address, a description over kMaxDescriptionText, no session).
    StreamInterface* CreateTunnel(const Jid& to, const std::string& description);
    // The stream of an offered tunnel, which the caller owns; NULL when the
    // session is no offer of this client still waiting for an answer.
    StreamInterface* AcceptTunnel(Session* session);
    // Declines an offered tunnel: the peer's stream ends with kErrorRefused.
    void DeclineTunnel(Session* session);

    // (this client, the sender, the description text, the session)
    signal4<TunnelSessionClient*, Jid, std::string, Session*> SignalIncomingTunnel;

    bool CheckDescription(const XmlElement* description, SessionMessage::Type type) const override;

    // *** For tunnel sessions ***
    void OnIncomingTunnel(TunnelSession* tunnel);

protected:
    void OnSessionCreate(Session* session, bool receivedInitiate) override;
    void OnSessionDestroy(Session* session) override;

private:
    TunnelSession* Find(Session* session) const;

    std::map<Session*, std::unique_ptr<TunnelSession>> m_tunnels;
};

}  // namespace p2p
