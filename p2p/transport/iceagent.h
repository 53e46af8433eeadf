// IceAgent: the connectivity checks of one session (docs/protocol.md,
// "STUN and connectivity checks"; RFC 8445 for two parties, one
// component, no relay).
//
// A pure state machine, like the reliable stream: it owns no socket and no
// timer. Local candidates come in as the caller gathers them, remote ones
// from the peer's candidates messages; datagrams that the caller's first-
// byte rule sorted as STUN come in through OnStunPacket, wake-ups through
// OnTimer; everything it sends goes through IcePacketSender.
//
// Pairs are local host sockets × remote candidates of the same protocol and
// family (a server-reflexive local candidate is pruned into its host: same
// socket, RFC 8445 §6.1.2.4), sorted by pair priority, at most 100. TCP
// candidates are listeners that only the controlling side connects to, so
// only it pairs them; the controlled side pairs a TCP connection once a
// check arrives on it (its source a peer-reflexive candidate). A check over
// TCP is sent once and waits 39.5 s (RFC 5389 §7.2.2). All start Waiting;
// one check leaves every Ta = 20 ms, retransmissions, triggered and
// ordinary checks alike (in that order), each on its own StunTransaction;
// only a nomination's first send leaves at once. An incoming check is
// answered only when its USERNAME and MESSAGE-INTEGRITY prove it knows our
// credentials; anything else is dropped without a word, and no answer is
// larger than its request.
//
// The controlling side nominates (regular nomination, USE-CANDIDATE) and
// selects the pair when that check succeeds; the controlled side selects
// the pair on which an authentic USE-CANDIDATE check arrives. A selected
// pair stays for the session; keep-alive indications follow 15 s of
// silence on it. When every pair has failed and nothing is left to try,
// the agent fails. Candidates of a newer generation restart the checks
// while nothing is selected; after selection they are skipped.
//
// Signals are raised at the end of the call that caused them; a slot must
// not delete the agent.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "p2p/base/clock.h"
#include "p2p/base/deferredsignals.h"
#include "p2p/base/sigslot.h"
#include "p2p/transport/candidate.h"
#include "p2p/transport/hmacsha1.h"
#include "p2p/transport/iceservices.h"
#include "p2p/transport/stunmessage.h"
#include "p2p/transport/stuntransaction.h"

namespace p2p {

class IceAgent {
public:
    static constexpr int64_t kPacingMs = 20;  // Ta
    static constexpr int64_t kMinRtoMs = 500;
    static constexpr size_t kMaxRemoteCandidates = 20;
    static constexpr size_t kMaxPairs = 100;
    static constexpr size_t kMaxSignalledCandidates = 8;
    // Authentic checks kept from before the peer's candidates came.
    static constexpr size_t kMaxEarlyChecks = 8;
    static constexpr int64_t kNominationWaitMs = 1000;
    static constexpr int64_t kKeepaliveMs = 15000;
    static constexpr size_t kUfragSize = 8;
    static constexpr size_t kPasswordSize = 24;

    enum class Role { kControlling, kControlled };
    enum class State { kChecking, kSelected, kFailed };
    enum class PairState { kWaiting, kInProgress, kSucceeded, kFailed };

    struct Services {
        IcePacketSender* sender = nullptr;  // all four must outlive the agent
        Clock* clock = nullptr;
        StreamTimer* timer = nullptr;
        const IHmacSha1* hmac = nullptr;
        RandomBytesFunction random;
    };

    struct Stats {
        uint64_t checksSent = 0;         // requests, retransmissions included
        uint64_t responsesSent = 0;      // success and error answers
        uint64_t requestsDropped = 0;    // unauthenticated or ill-formed checks
        uint64_t responsesDropped = 0;   // not ours, from elsewhere, or forged
        uint64_t keepalivesSent = 0;
    };

    // A pair as the check list holds it, for callers that want to look.
    struct PairInfo {
        int socketId;
        StunAddress remote;
        uint64_t priority;
        PairState state;
    };

    // The initiator is controlling (RFC 8445 §6.1.1). Credentials and the
    // tie-breaker come from services.random: NULL when it fails or a
    // service is missing.
    static std::unique_ptr<IceAgent> Create(const Services& services, Role role);
    ~IceAgent();
    IceAgent(const IceAgent&) = delete;
    IceAgent& operator=(const IceAgent&) = delete;

    // *** Local side ***
    const std::string& LocalUfrag() const { return m_localUfrag; }
    const std::string& LocalPassword() const { return m_localPassword; }
    Role GetRole() const { return m_role; }
    uint64_t TieBreaker() const { return m_tieBreaker; }
    State GetState() const { return m_state; }

    // A host socket on a network of the network manager (its label and
    // index): a UDP socket, or a TCP listener whose connections the caller
    // names by this socket id and the remote address. False for a socket or
    // address already known, an address that cannot be a destination, port 0
    // or a bad label. Raises SignalCandidateReady unless 8 candidates went
    // out already.
    bool AddHostCandidate(int socketId, const StunAddress& address, const std::string& network,
                          unsigned networkIndex, Candidate::Protocol protocol = Candidate::Protocol::kUdp);
    // The STUN server's view of that socket. False for an unknown socket, a
    // duplicate, or an address equal to a host candidate (no NAT: not sent,
    // RFC 8445 §5.1.3).
    bool AddServerReflexiveCandidate(int socketId, const StunAddress& mapped);

    // *** Remote side ***
    // A candidate from the peer's signalling (already read by
    // Candidate::FromXml). False when skipped: an older generation, other
    // credentials than the generation's first, a duplicate address, the cap
    // of 20, or after the agent failed.
    bool AddRemoteCandidate(const Candidate& candidate);

    // *** Driving ***
    // A datagram that arrived on socketId from `from` and that the caller's
    // first-byte rule sorted as STUN. Anything that is not an authentic
    // check or an answer to one of ours is dropped.
    void OnStunPacket(int socketId, const StunAddress& from, const uint8_t* data, size_t len);
    // The timer armed through Services::timer came (early or late is fine).
    void OnTimer();
    // The caller sent a datagram on the selected pair (a stream segment):
    // no keep-alive is needed for another 15 s.
    void OnSelectedPathSent();
    // A TCP connection the path used is gone: its pair fails, and a
    // selected path that closes fails the agent.
    void OnPathClosed(int socketId, const StunAddress& remote);
    // Whether `data` is a check that carries our credentials (USERNAME and
    // MESSAGE-INTEGRITY, step 1 of answering): what proves a TCP connection.
    bool IsAuthenticCheck(const uint8_t* data, size_t len) const;

    // *** Results ***
    // The writable path once selected: false before.
    bool GetSelectedPair(int* socketId, StunAddress* remote) const;
    const std::vector<Candidate>& RemoteCandidates() const { return m_remote; }
    std::vector<PairInfo> Pairs() const;
    const Stats& GetStats() const { return m_stats; }

    signal1<const Candidate&> SignalCandidateReady;    // send it to the peer
    signal2<int, const StunAddress&> SignalSelected;    // socket id, remote address
    signal0<> SignalFailed;

private:
    struct LocalCandidate {
        int socketId;
        unsigned networkIndex;
        Candidate candidate;
    };
    struct Pair;

    IceAgent(const Services& services, Role role);
    bool Init();

    // Check list.
    void AddPairsForRemote(size_t remote);
    void AddPairsForLocal(size_t local);
    Pair* AddPair(size_t local, size_t remote);
    void SortAndCap();
    void RecomputePriorities();
    void ClearRemote();
    Pair* FindPair(int socketId, const StunAddress& remote);
    void QueueTriggered(Pair* pair, bool front);
    void Unqueue(Pair* pair);

    // Sending checks.
    void Run();
    bool SendCheck(Pair* pair, int64_t now);
    void Retransmit(Pair* pair, int64_t now);
    void FailPair(Pair* pair);
    void MaybeNominate(int64_t now);
    void MaybeFail();
    void Select(int socketId, const StunAddress& remote);
    void StopChecks();
    void ArmTimer();
    SendResult Send(int socketId, const StunAddress& to, const std::vector<uint8_t>& bytes);
    void SwitchRole();

    // Receiving.
    void OnRequest(int socketId, const StunAddress& from, const StunMessage& request, size_t size);
    // Steps 6 and 7 of taking a check, and a nomination's selection, once
    // it has been answered and the peer's candidates are known.
    void ActOnCheck(int socketId, const StunAddress& from, uint32_t priority, bool useCandidate);
    void KeepEarlyCheck(int socketId, const StunAddress& from, uint32_t priority, bool useCandidate);
    void ReplayEarlyChecks();
    bool ReplayDue() const { return m_haveRemoteGeneration && !m_earlyChecks.empty(); }
    void OnResponse(int socketId, const StunAddress& from, const StunMessage& response);
    void Answer(int socketId, const StunAddress& to, const StunMessage& answer, size_t requestSize);
    bool Authentic(const StunMessage& request) const;
    bool Pairable(const Candidate& local, const Candidate& remote) const;
    size_t LearnRemotePeerReflexive(const StunAddress& from, uint32_t priority, Candidate::Protocol protocol);
    const LocalCandidate* FindLocal(const StunAddress& address,
                                    Candidate::Protocol protocol = Candidate::Protocol::kUdp) const;
    const LocalCandidate* HostOf(int socketId) const;
    uint32_t PeerReflexivePriority(const LocalCandidate& local) const;

    Services m_services;
    Role m_role;
    State m_state = State::kChecking;
    uint64_t m_tieBreaker = 0;
    std::string m_localUfrag;
    std::string m_localPassword;

    std::vector<LocalCandidate> m_local;
    size_t m_signalled = 0;
    std::vector<Candidate> m_remote;
    bool m_haveRemoteGeneration = false;
    uint32_t m_remoteGeneration = 0;
    std::string m_remoteUfrag;
    std::string m_remotePassword;
    struct EarlyCheck {
        int socketId;
        StunAddress from;
        uint32_t priority;
        bool useCandidate;
    };
    // Replayed from the timer once the peer's candidates have come, so that
    // all of that message's candidates are in by then.
    std::vector<EarlyCheck> m_earlyChecks;

    std::vector<std::unique_ptr<Pair>> m_pairs;  // highest priority first
    std::deque<Pair*> m_triggered;
    int64_t m_lastCheckMs = -1;
    int64_t m_firstValidMs = -1;
    Pair* m_nominating = nullptr;

    int m_selectedSocket = -1;
    StunAddress m_selectedRemote;
    int64_t m_lastSelectedSendMs = 0;

    // Every entry point opens a call; signals wait for the outermost's end.
    DeferredSignals m_signals;

    Stats m_stats;
};

}  // namespace p2p
