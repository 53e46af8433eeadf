// StunBindingClient: asks the STUN server how one host UDP socket looks
// from outside (docs/protocol.md, "Binding requests to the STUN server";
// RFC 5389 §7). One Binding request, no credentials, FINGERPRINT only,
// retransmitted on the RFC 5389 §7.2.1 schedule (0, 0.5, 1.5 ... 31.5 s)
// and given up at 39.5 s, so gathering always ends.
//
// A pure state machine like IceAgent: the caller routes STUN datagrams
// of the socket here first (OnStunPacket answers whether it took one) and
// the rest to the agent. Only a response with our transaction id, from
// the server's address and to our socket, is taken; the answer cannot be
// authenticated, and a forged one at worst adds a candidate whose checks
// fail.
#pragma once

#include <cstdint>
#include <vector>

#include "p2p/base/clock.h"
#include "p2p/base/sigslot.h"
#include "p2p/transport/iceservices.h"
#include "p2p/transport/stunmessage.h"
#include "p2p/transport/stuntransaction.h"

namespace p2p {

class StunBindingClient {
public:
    enum class Result {
        kIdle,
        kPending,
        kSucceeded,  // MappedAddress() holds the server-reflexive address
        kError,      // an error response (ErrorCode(); 300 is a redirect, not followed) or no usable address
        kTimedOut,   // no answer by the end of the schedule
        kFailed,     // the generator failed: nothing was sent
    };

    // The three services must outlive the client.
    StunBindingClient(IcePacketSender* sender, Clock* clock, StreamTimer* timer, RandomBytesFunction random,
                      const StunTransaction::Schedule& schedule = StunTransaction::Schedule());
    StunBindingClient(const StunBindingClient&) = delete;
    StunBindingClient& operator=(const StunBindingClient&) = delete;

    // Sends the first request. False (and kFailed, with SignalDone) when
    // no transaction id could be drawn; false without change while pending.
    bool Start(int socketId, const StunAddress& server);
    // True when the datagram was the answer to our request (taken whatever
    // it said); false for anything the caller should pass on.
    bool OnStunPacket(int socketId, const StunAddress& from, const uint8_t* data, size_t len);
    void OnTimer();
    // Stops without a result (kIdle); no signal.
    void Cancel();

    Result GetResult() const { return m_result; }
    const StunAddress& MappedAddress() const { return m_mapped; }
    int ErrorCode() const { return m_errorCode; }
    int SocketId() const { return m_socketId; }
    unsigned Sends() const { return m_transaction.Sends(); }

    // Once per Start, at the outcome. The slot may delete the client.
    signal1<StunBindingClient*> SignalDone;

private:
    void Finish(Result result);
    void ArmTimer();

    IcePacketSender* m_sender;
    Clock* m_clock;
    StreamTimer* m_timer;
    RandomBytesFunction m_random;
    StunTransaction m_transaction;
    Result m_result = Result::kIdle;
    int m_socketId = -1;
    StunAddress m_server;
    StunTransactionId m_id{};
    std::vector<uint8_t> m_request;
    StunAddress m_mapped;
    int m_errorCode = 0;
};

}  // namespace p2p
