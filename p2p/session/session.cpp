#include "p2p/session/session.h"

#include "p2p/base/thread.h"
#include "p2p/session/sessionconstants.h"
#include "p2p/session/sessionmanager.h"
#include "p2p/transport/transportchannel.h"
#include "p2p/xml/xmlelement.h"

#include <algorithm>

namespace p2p {

Session::Session(SessionManager* manager, const std::string& sid, const std::string& descriptionName,
                 bool initiator, const Jid& remote, const std::string& initiatorName, int timeoutMs)
    : m_manager(manager),
      m_sid(sid),
      m_descriptionName(descriptionName),
      m_initiator(initiator),
      m_remote(remote),
      m_initiatorName(initiatorName) {
    if (timeoutMs > 0) m_manager->worker_thread()->PostDelayed(timeoutMs, this, MSG_TIMEOUT);
}

Session::~Session() {
    m_state = STATE_DEINIT;
    // The channel goes first: its signals must not reach a half-destroyed session.
    m_channel.reset();
}

// *** Actions ***

bool Session::Initiate(const Jid& to, std::unique_ptr<XmlElement> description) {
    if (!m_initiator || m_state != STATE_INIT || !to.IsValid() || !description) return false;
    m_remote = to;
    m_localDescription = std::move(description);
    if (!StartTransport()) return false;
    Send(SessionMessage::TYPE_INITIATE, m_localDescription.get());
    // A handler of the initiate may have ended the session (a send that
    // failed): it stays ended, and its channel never connects.
    if (IsEnded()) return true;
    SetState(STATE_SENTINITIATE);
    m_channel->Connect();
    return true;
}

bool Session::Accept(std::unique_ptr<XmlElement> description) {
    if (m_initiator || m_accepted || m_state != STATE_RECEIVEDINITIATE || !description) return false;
    m_localDescription = std::move(description);
    Send(SessionMessage::TYPE_ACCEPT, m_localDescription.get());
    if (IsEnded()) return true;
    m_accepted = true;
    SetState(STATE_SENTACCEPT);
    SendCandidates();
    CheckWritable();
    return true;
}

bool Session::Reject(const std::string& reason) {
    if (m_initiator || m_accepted || m_state != STATE_RECEIVEDINITIATE) return false;
    m_ending = true;
    Send(SessionMessage::TYPE_REJECT, nullptr, reason);
    End(STATE_SENTREJECT, kErrorRefused);
    return true;
}

bool Session::Redirect(const Jid& target) {
    if (m_initiator || m_accepted || m_state != STATE_RECEIVEDINITIATE || !target.IsValid()) return false;
    SessionMessage msg;
    msg.type = SessionMessage::TYPE_REDIRECT;
    msg.sid = m_sid;
    msg.initiator = m_initiatorName;
    msg.to = m_remote;
    msg.target = target;
    m_ending = true;
    SignalOutgoingMessage(this, msg);
    End(STATE_SENTREDIRECT, kErrorAborted);
    return true;
}

bool Session::Modify(std::unique_ptr<XmlElement> description) {
    if (!m_accepted || IsEnded() || !description) return false;
    m_localDescription = std::move(description);
    Send(SessionMessage::TYPE_MODIFY, m_localDescription.get());
    SetState(STATE_SENTMODIFY);
    return true;
}

bool Session::Terminate(const std::string& reason, int error) {
    if (IsEnded()) return false;
    m_ending = true;
    // An outgoing session that never went out has nobody to tell.
    if (m_state != STATE_INIT) Send(SessionMessage::TYPE_TERMINATE, nullptr, reason);
    End(STATE_SENTTERMINATE, error);
    return true;
}

StreamInterface* Session::CreateStream(uint32_t localConversation, uint32_t remoteConversation) {
    if (!m_channel || IsEnded() || !m_inProgress) return nullptr;
    return m_channel->CreateStream(localConversation, remoteConversation);
}

// *** Received messages ***

bool Session::Takes(const SessionMessage& msg) const {
    if (IsEnded()) return false;
    switch (msg.type) {
    case SessionMessage::TYPE_INITIATE:
        return !m_initiator && m_state == STATE_INIT;
    case SessionMessage::TYPE_ACCEPT:
    case SessionMessage::TYPE_REJECT:
    case SessionMessage::TYPE_REDIRECT:
        return m_initiator && !m_accepted && m_state == STATE_SENTINITIATE;
    case SessionMessage::TYPE_MODIFY:
        return m_accepted;
    case SessionMessage::TYPE_CANDIDATES:
        return m_channel && m_remoteCandidates + msg.candidates.size() <= kMaxCandidatesPerSession;
    case SessionMessage::TYPE_TERMINATE:
        return true;
    }
    return false;
}

void Session::OnIncomingMessage(const SessionMessage& msg) {
    if (!Takes(msg)) return;
    // The first message the session takes fixes how the peer names this
    // side (PeerNameMatches); a refused one must not.
    if (m_initiator && m_peerInitiatorName.empty()) m_peerInitiatorName = msg.initiator;
    switch (msg.type) {
    case SessionMessage::TYPE_INITIATE:
        HandleInitiate(msg);
        break;
    case SessionMessage::TYPE_ACCEPT:
        SignalAcknowledge(this, msg);
        if (IsEnded()) return;
        m_remoteDescription = std::make_unique<XmlElement>(*msg.description);
        m_accepted = true;
        SetState(STATE_RECEIVEDACCEPT);
        CheckWritable();
        break;
    case SessionMessage::TYPE_MODIFY:
        SignalAcknowledge(this, msg);
        if (IsEnded()) return;
        m_remoteDescription = std::make_unique<XmlElement>(*msg.description);
        SetState(STATE_RECEIVEDMODIFY);
        break;
    case SessionMessage::TYPE_CANDIDATES:
        m_remoteCandidates += msg.candidates.size();
        m_channel->OnRemoteCandidates(msg.candidates);
        SignalAcknowledge(this, msg);
        break;
    case SessionMessage::TYPE_REJECT:
        SignalAcknowledge(this, msg);
        End(STATE_RECEIVEDREJECT, kErrorRefused);
        break;
    case SessionMessage::TYPE_REDIRECT:
        HandleRedirect(msg);
        SignalAcknowledge(this, msg);
        break;
    case SessionMessage::TYPE_TERMINATE:
        SignalAcknowledge(this, msg);
        End(STATE_RECEIVEDTERMINATE, kErrorReset);
        break;
    }
}

void Session::HandleInitiate(const SessionMessage& msg) {
    m_remoteDescription = std::make_unique<XmlElement>(*msg.description);
    // The offer goes to the user first; an accept made at once leaves
    // before the acknowledgement.
    SetState(STATE_RECEIVEDINITIATE);
    SignalAcknowledge(this, msg);
    if (IsEnded()) return;
    if (!StartTransport()) {
        Terminate("failed", kErrorUnreachable);
        return;
    }
    m_channel->Connect();
}

void Session::HandleRedirect(const SessionMessage& msg) {
    // Only to another client of the same person: a peer must never be able
    // to send the user's item to someone the user did not choose.
    const Jid& target = msg.target;
    if (m_redirected || target == m_remote || target.BareJid() != m_remote.BareJid()) {
        Terminate("failed", kErrorRefused);
        return;
    }
    m_redirected = true;
    SetState(STATE_RECEIVEDREDIRECT);
    if (IsEnded()) return;
    // A fresh transport: nothing learned from the old address carries over.
    m_remote = target;
    m_peerInitiatorName.clear();
    m_pendingCandidates.clear();
    m_localCandidates = m_remoteCandidates = 0;
    m_writable = false;
    m_channel.reset();
    if (!StartTransport()) {
        End(STATE_SENTTERMINATE, kErrorUnreachable);
        return;
    }
    Send(SessionMessage::TYPE_INITIATE, m_localDescription.get());
    if (IsEnded()) return;
    SetState(STATE_SENTINITIATE);
    m_channel->Connect();
}

void Session::OnUndeliveredMessage() {
    // A message that ends the session ends it whether it arrives or not;
    // and its failure must not start another terminate.
    if (m_ending) return;
    // Without the signalling the session cannot go on; its stream learns
    // of it now rather than at the session timeout.
    Terminate("failed", kErrorUnreachable);
}

void Session::OnSignalingReady() {
    m_signalingReady = true;
    SendCandidates();
}

// *** Internals ***

bool Session::StartTransport() {
    TransportFactory* factory = m_manager->transport_factory();
    if (factory) m_channel.reset(factory->CreateChannel(m_sid, m_initiator));
    if (!m_channel) return false;
    m_channel->SignalCandidatesReady.connect(this, &Session::OnCandidatesReady);
    m_channel->SignalWritable.connect(this, &Session::OnChannelWritable);
    m_channel->SignalFailed.connect(this, &Session::OnChannelFailed);
    m_channel->SignalStreamTerminated.connect(this, &Session::OnChannelStreamTerminated);
    return true;
}

void Session::Send(SessionMessage::Type type, const XmlElement* description, const std::string& reason) {
    SessionMessage msg;
    msg.type = type;
    msg.sid = m_sid;
    msg.initiator = m_initiatorName;
    msg.to = m_remote;
    msg.description = description;
    msg.reason = reason;
    SignalOutgoingMessage(this, msg);
}

void Session::SendCandidates() {
    // The responder's addresses go only to a peer it accepted.
    if (IsEnded() || (!m_initiator && !m_accepted) || !m_signalingReady) return;
    while (!m_pendingCandidates.empty()) {
        const size_t count = std::min(m_pendingCandidates.size(), kMaxCandidatesPerMessage);
        std::vector<std::unique_ptr<XmlElement>> batch;
        for (size_t i = 0; i < count; ++i) batch.push_back(std::move(m_pendingCandidates[i]));
        m_pendingCandidates.erase(m_pendingCandidates.begin(), m_pendingCandidates.begin() + count);

        SessionMessage msg;
        msg.type = SessionMessage::TYPE_CANDIDATES;
        msg.sid = m_sid;
        msg.initiator = m_initiatorName;
        msg.to = m_remote;
        for (const auto& candidate : batch) msg.candidates.push_back(candidate.get());
        SignalOutgoingMessage(this, msg);
        if (IsEnded()) return;
    }
}

void Session::SetState(State state) {
    // The end is final, whatever a handler did before this call.
    if (IsEnded()) return;
    m_state = state;
    SignalState(this, state);
}

void Session::End(State state, int error) {
    if (IsEnded()) return;
    m_state = state;
    m_error = error;
    m_manager->worker_thread()->Clear(this, MSG_TIMEOUT);
    m_manager->OnSessionEnded(this);
    SignalState(this, state);
}

void Session::CheckWritable() {
    if (IsEnded() || !m_accepted || !m_writable || m_inProgress) return;
    m_inProgress = true;
    m_manager->worker_thread()->Clear(this, MSG_TIMEOUT);
    SetState(STATE_INPROGRESS);
    if (!IsEnded()) SignalWritable(this);
}

void Session::OnMessage(Message* msg) {
    if (msg->message_id == MSG_TIMEOUT && !IsEnded() && !m_inProgress) Terminate("timeout", kErrorTimedOut);
}

void Session::OnCandidatesReady(TransportChannel* /*channel*/, const std::vector<const XmlElement*>& candidates) {
    if (IsEnded()) return;
    for (const XmlElement* candidate : candidates) {
        if (m_localCandidates == kMaxCandidatesPerSession) break;
        if (!candidate || candidate->Name() != QN_CANDIDATE) continue;
        m_pendingCandidates.push_back(std::make_unique<XmlElement>(*candidate));
        ++m_localCandidates;
    }
    if (m_signalingReady)
        SendCandidates();
    else
        m_manager->RequestSignaling();
}

void Session::OnChannelWritable(TransportChannel* /*channel*/) {
    m_writable = true;
    CheckWritable();
}

void Session::OnChannelFailed(TransportChannel* /*channel*/, int error) {
    Terminate("failed", error ? error : kErrorUnreachable);
}

void Session::OnChannelStreamTerminated(TransportChannel* /*channel*/, int error) {
    SignalStreamTerminated(this, error);
}

}  // namespace p2p
