#include "p2p/transport/stunbindingclient.h"

namespace p2p {

StunBindingClient::StunBindingClient(IcePacketSender* sender, Clock* clock, StreamTimer* timer,
                                     RandomBytesFunction random, const StunTransaction::Schedule& schedule)
    : m_sender(sender), m_clock(clock), m_timer(timer), m_random(std::move(random)), m_transaction(schedule) {}

bool StunBindingClient::Start(int socketId, const StunAddress& server) {
    if (m_result == Result::kPending) return false;
    m_socketId = socketId;
    m_server = server;
    m_mapped = StunAddress();
    m_errorCode = 0;
    m_request.clear();
    if (!m_random || !m_random(m_id.data(), m_id.size()) ||
        !StunMessage(kStunBindingRequest, m_id).Encode(&m_request, true)) {
        Finish(Result::kFailed);
        return false;
    }
    m_result = Result::kPending;
    m_transaction.Start(m_clock->Milliseconds());
    m_sender->SendTo(m_socketId, m_server, m_request.data(), m_request.size());
    ArmTimer();
    return true;
}

bool StunBindingClient::OnStunPacket(int socketId, const StunAddress& from, const uint8_t* data, size_t len) {
    if (m_result != Result::kPending || socketId != m_socketId || from != m_server) return false;
    StunMessage response;
    if (StunMessage::Parse(data, len, &response) != StunParseResult::kOk ||
        response.TransactionId() != m_id || !response.UnknownRequired().empty())
        return false;
    if (response.Type() == kStunBindingSuccess) {
        // RFC 5389 §15.1: MAPPED-ADDRESS from a server too old for XOR.
        StunAddress mapped;
        const bool found = (response.GetAddress(kStunXorMappedAddress, &mapped) ||
                            response.GetAddress(kStunMappedAddress, &mapped)) &&
                           mapped.family == m_server.family && mapped.port != 0;
        if (found) m_mapped = mapped;
        Finish(found ? Result::kSucceeded : Result::kError);
        return true;
    }
    if (response.Type() == kStunBindingError) {
        StunErrorCode error;
        m_errorCode = response.GetErrorCode(&error) ? error.code : 0;
        Finish(Result::kError);
        return true;
    }
    return false;  // a request or indication with our id: not an answer
}

void StunBindingClient::OnTimer() {
    if (m_result != Result::kPending) return;
    switch (m_transaction.OnTimer(m_clock->Milliseconds())) {
    case StunTransaction::Action::kSend:
        m_sender->SendTo(m_socketId, m_server, m_request.data(), m_request.size());
        ArmTimer();
        break;
    case StunTransaction::Action::kGiveUp:
        Finish(Result::kTimedOut);
        break;
    case StunTransaction::Action::kNone:
        ArmTimer();
        break;
    }
}

void StunBindingClient::Cancel() {
    if (m_result != Result::kPending) return;
    m_transaction.Cancel();
    m_result = Result::kIdle;
    m_timer->CancelTimer();
}

void StunBindingClient::Finish(Result result) {
    m_transaction.OnResponse();
    m_transaction.Cancel();
    m_result = result;
    m_timer->CancelTimer();
    SignalDone(this);  // last: the slot may delete us
}

void StunBindingClient::ArmTimer() {
    const int64_t deadline = m_transaction.NextDeadlineMs();
    if (deadline < 0) m_timer->CancelTimer();
    else m_timer->SetTimer(deadline);
}

}  // namespace p2p
