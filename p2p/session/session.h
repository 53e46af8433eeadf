// Session: one tunnel between this side and a peer, from the "initiate"
// to its end (docs/protocol.md, "Sessions").
//
// The session keeps the state of its side, sends its messages through
// SignalOutgoingMessage, has each message it takes acknowledged through
// SignalAcknowledge at the point the protocol fixes, and drives one
// transport channel: it starts it, sends the local candidates (the
// responder only once it has accepted), hands it the remote ones, and
// raises SignalWritable once the path is writable and the session
// accepted. A session that gets there too late, or never, is ended by its
// timeout. An ended session goes back to its manager, which destroys it
// later from its thread's queue, so every handler may end a session and
// go on using it.
#pragma once

#include "p2p/base/messagehandler.h"
#include "p2p/base/sigslot.h"
#include "p2p/session/sessionmessage.h"
#include "p2p/xmpp/jid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace p2p {

class SessionManager;
class StreamInterface;
class TransportChannel;
class XmlElement;

class Session : public MessageHandler, public has_slots<> {
public:
    enum State {
        STATE_INIT,
        STATE_SENTINITIATE,       // initiator: offered
        STATE_RECEIVEDINITIATE,   // responder: offered to the user
        STATE_SENTACCEPT,
        STATE_RECEIVEDACCEPT,
        STATE_SENTMODIFY,
        STATE_RECEIVEDMODIFY,
        STATE_RECEIVEDREDIRECT,   // initiator: about to offer to the new address
        STATE_INPROGRESS,         // accepted, and the path is writable
        // Ends:
        STATE_SENTREJECT,
        STATE_RECEIVEDREJECT,
        STATE_SENTREDIRECT,
        STATE_SENTTERMINATE,
        STATE_RECEIVEDTERMINATE,
        STATE_DEINIT,             // being destroyed
    };

    // Made by SessionManager::CreateSession (outgoing) or by the manager
    // for a received "initiate".
    Session(SessionManager* manager, const std::string& sid, const std::string& descriptionName,
            bool initiator, const Jid& remote, const std::string& initiatorName, int timeoutMs);
    ~Session() override;

    const std::string& id() const { return m_sid; }
    const std::string& description_name() const { return m_descriptionName; }
    bool is_initiator() const { return m_initiator; }
    const Jid& remote() const { return m_remote; }
    // The text that names the initiator in this session's messages.
    const std::string& initiator_name() const { return m_initiatorName; }
    State state() const { return m_state; }
    bool IsEnded() const { return m_state >= STATE_SENTREJECT; }
    bool accepted() const { return m_accepted; }
    // The code the session ended with (0 while it lives).
    int error() const { return m_error; }
    const XmlElement* local_description() const { return m_localDescription.get(); }
    const XmlElement* remote_description() const { return m_remoteDescription.get(); }
    // The transport, for tests and benchmarks that look at it; NULL before
    // it starts. The session owns it.
    TransportChannel* channel() const { return m_channel.get(); }

    // *** Actions; each answers false when the state does not allow it ***
    // Initiator, once: offers the session to `to` and starts the transport.
    // A handler of the initiate may end the session (a send that failed):
    // the answer is still true, and the session stays ended.
    bool Initiate(const Jid& to, std::unique_ptr<XmlElement> description);
    // Responder, after the initiate, once.
    bool Accept(std::unique_ptr<XmlElement> description);
    // Responder, before accepting: ends the session.
    bool Reject(const std::string& reason);
    // Responder, before accepting: sends the initiator to another address
    // of the same person and ends the session here.
    bool Redirect(const Jid& target);
    // Either side, once accepted.
    bool Modify(std::unique_ptr<XmlElement> description);
    // Either side: ends the session; `error` is what the session reports.
    bool Terminate(const std::string& reason, int error);

    // The transport's stream, once SignalWritable came (TransportChannel).
    StreamInterface* CreateStream(uint32_t localConversation, uint32_t remoteConversation);

    // A received message that the manager routed here: from the peer, with
    // a description that the session client checked. A message the
    // session refuses changes nothing.
    void OnIncomingMessage(const SessionMessage& msg);
    // The manager passes on that signalling is ready.
    void OnSignalingReady();
    // One of this session's messages could not be sent: the session ends
    // with kErrorUnreachable, after one terminate to tell the peer (none
    // when the message was itself a reject, redirect or terminate).
    void OnUndeliveredMessage();
    // Whether `name` is how the peer names this side as initiator, when
    // this side does not know its own address: the first message that the
    // session took sets it for good.
    bool PeerNameMatches(const std::string& name) const {
        return m_peerInitiatorName.empty() || name == m_peerInitiatorName;
    }

    signal2<Session*, State> SignalState;
    // Messages to send; the message is valid only during the signal.
    signal2<Session*, const SessionMessage&> SignalOutgoingMessage;
    // A received message to acknowledge, with its kept stanza and id.
    signal2<Session*, const SessionMessage&> SignalAcknowledge;
    // Accepted and writable: the stream may be made.
    signal1<Session*> SignalWritable;
    // The transport's stream ended for good (0: gracefully).
    signal2<Session*, int> SignalStreamTerminated;

private:
    enum { MSG_TIMEOUT = 1 };

    void OnMessage(Message* msg) override;

    // Whether the state lets the session take a received message.
    bool Takes(const SessionMessage& msg) const;
    void HandleInitiate(const SessionMessage& msg);
    void HandleRedirect(const SessionMessage& msg);
    bool StartTransport();
    void Send(SessionMessage::Type type, const XmlElement* description = nullptr,
              const std::string& reason = std::string());
    void SendCandidates();
    void SetState(State state);
    void End(State state, int error);
    void CheckWritable();

    void OnCandidatesReady(TransportChannel* channel, const std::vector<const XmlElement*>& candidates);
    void OnChannelWritable(TransportChannel* channel);
    void OnChannelFailed(TransportChannel* channel, int error);
    void OnChannelStreamTerminated(TransportChannel* channel, int error);

    SessionManager* m_manager;
    const std::string m_sid;
    const std::string m_descriptionName;
    const bool m_initiator;
    Jid m_remote;
    std::string m_initiatorName;
    std::string m_peerInitiatorName;  // see PeerNameMatches
    State m_state = STATE_INIT;
    int m_error = 0;
    bool m_accepted = false;
    bool m_writable = false;
    bool m_inProgress = false;
    bool m_redirected = false;
    bool m_signalingReady = false;
    bool m_ending = false;  // a reject, redirect or terminate is going out
    size_t m_remoteCandidates = 0;
    size_t m_localCandidates = 0;
    std::unique_ptr<XmlElement> m_localDescription;
    std::unique_ptr<XmlElement> m_remoteDescription;
    std::vector<std::unique_ptr<XmlElement>> m_pendingCandidates;
    std::unique_ptr<TransportChannel> m_channel;
};

}  // namespace p2p
