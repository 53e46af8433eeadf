#include "p2p/transport/iceagent.h"

#include <algorithm>
#include <climits>

#include "p2p/transport/iptext.h"

namespace p2p {

namespace {

const StunTransaction::Schedule kCheckSchedule{};  // Rc 7, Rm 16
// RFC 5389 §7.2.2: TCP delivers, so one send and the UDP schedule's 39.5 s.
const StunTransaction::Schedule kTcpCheckSchedule{500, 1, 79};

// Ice-chars drawn evenly: 256 is a multiple of the alphabet's 64.
bool RandomIceChars(const RandomBytesFunction& random, size_t size, std::string* out) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes(size);
    if (!random(bytes.data(), bytes.size())) return false;
    out->clear();
    for (uint8_t b : bytes) out->push_back(kAlphabet[b & 63]);
    return true;
}

}  // namespace

struct IceAgent::Pair {
    size_t local;   // index in m_local: always a host candidate
    size_t remote;  // index in m_remote
    uint64_t priority = 0;
    PairState state = PairState::kWaiting;
    bool queued = false;        // in m_triggered
    bool useCandidate = false;  // the next check nominates
    // The check in flight, or the last one.
    StunTransaction transaction;
    StunTransactionId id{};
    std::vector<uint8_t> request;
    Role sentRole = Role::kControlling;
    uint32_t sentPriority = 0;
    bool sentUseCandidate = false;
    unsigned maxSends = kCheckSchedule.maxSends;
    std::string key;  // the remote password it was keyed with
};

std::unique_ptr<IceAgent> IceAgent::Create(const Services& services, Role role) {
    if (!services.sender || !services.clock || !services.timer || !services.hmac || !services.random)
        return nullptr;
    std::unique_ptr<IceAgent> agent(new IceAgent(services, role));
    if (!agent->Init()) return nullptr;
    return agent;
}

IceAgent::IceAgent(const Services& services, Role role) : m_services(services), m_role(role) {}

IceAgent::~IceAgent() = default;

bool IceAgent::Init() {
    uint8_t tie[8];
    if (!m_services.random(tie, sizeof(tie))) return false;
    for (uint8_t b : tie) m_tieBreaker = (m_tieBreaker << 8) | b;
    return RandomIceChars(m_services.random, kUfragSize, &m_localUfrag) &&
           RandomIceChars(m_services.random, kPasswordSize, &m_localPassword);
}

// *** Local side ***

bool IceAgent::AddHostCandidate(int socketId, const StunAddress& address, const std::string& network,
                                unsigned networkIndex, Candidate::Protocol protocol) {
    if (address.port == 0 || IsUnusableDestination(address) || HostOf(socketId) || FindLocal(address, protocol) ||
        !Candidate::IsNetworkLabel(network))
        return false;
    Candidate c;
    c.protocol = protocol;
    c.address = address;
    c.type = Candidate::Type::kHost;
    c.priority = Candidate::ComputePriority(c.type, c.protocol, networkIndex);
    c.ufrag = m_localUfrag;
    c.password = m_localPassword;
    c.network = network;

    const DeferredSignals::Call call(m_signals);
    m_local.push_back(LocalCandidate{socketId, networkIndex, c});
    if (m_signalled < kMaxSignalledCandidates && m_state != State::kFailed) {
        ++m_signalled;
        m_signals.Defer([this, c] { SignalCandidateReady(c); });
    }
    if (m_state == State::kChecking) {
        AddPairsForLocal(m_local.size() - 1);
        SortAndCap();
        Run();
    }
    return true;
}

bool IceAgent::AddServerReflexiveCandidate(int socketId, const StunAddress& mapped) {
    const LocalCandidate* host = HostOf(socketId);
    if (!host || host->candidate.protocol != Candidate::Protocol::kUdp || mapped.port == 0 ||
        IsUnusableDestination(mapped) || FindLocal(mapped))
        return false;
    LocalCandidate local = *host;
    local.candidate.address = mapped;
    local.candidate.type = Candidate::Type::kServerReflexive;
    local.candidate.priority =
        Candidate::ComputePriority(local.candidate.type, local.candidate.protocol, local.networkIndex);
    const DeferredSignals::Call call(m_signals);
    m_local.push_back(local);
    // Its checks leave from the host's socket: pruned into the host's pairs.
    if (m_signalled < kMaxSignalledCandidates && m_state != State::kFailed) {
        ++m_signalled;
        m_signals.Defer([this, candidate = local.candidate] { SignalCandidateReady(candidate); });
    }
    return true;
}

// *** Remote side ***

bool IceAgent::AddRemoteCandidate(const Candidate& candidate) {
    if (m_state != State::kChecking) return false;
    if (candidate.address.port == 0 || IsUnusableDestination(candidate.address) || candidate.priority == 0 ||
        !Candidate::IsIceChars(candidate.ufrag, Candidate::kMinUfrag, Candidate::kMaxUfrag) ||
        !Candidate::IsIceChars(candidate.password, Candidate::kMinPassword, Candidate::kMaxPassword))
        return false;
    if (m_haveRemoteGeneration && candidate.generation < m_remoteGeneration) return false;
    const bool newGeneration = !m_haveRemoteGeneration || candidate.generation > m_remoteGeneration;
    if (!newGeneration && (candidate.ufrag != m_remoteUfrag || candidate.password != m_remotePassword))
        return false;
    if (!newGeneration) {
        for (const Candidate& known : m_remote)
            if (known.SameAddress(candidate)) return false;
        if (m_remote.size() >= kMaxRemoteCandidates) return false;
    }

    const DeferredSignals::Call call(m_signals);
    if (newGeneration) {
        // RFC 8445 §9: an ICE restart drops the older generation.
        ClearRemote();
        m_haveRemoteGeneration = true;
        m_remoteGeneration = candidate.generation;
        m_remoteUfrag = candidate.ufrag;
        m_remotePassword = candidate.password;
    }
    m_remote.push_back(candidate);
    AddPairsForRemote(m_remote.size() - 1);
    SortAndCap();
    Run();
    return true;
}

// *** Check list ***

IceAgent::Pair* IceAgent::AddPair(size_t local, size_t remote) {
    const LocalCandidate& l = m_local[local];
    const Candidate& r = m_remote[remote];
    if (Pair* known = FindPair(l.socketId, r.address)) return known;
    auto pair = std::make_unique<Pair>();
    pair->local = local;
    pair->remote = remote;
    pair->priority = m_role == Role::kControlling ? Candidate::PairPriority(l.candidate.priority, r.priority)
                                                  : Candidate::PairPriority(r.priority, l.candidate.priority);
    m_pairs.push_back(std::move(pair));
    return m_pairs.back().get();
}

void IceAgent::AddPairsForRemote(size_t remote) {
    const Candidate& r = m_remote[remote];
    for (size_t i = 0; i < m_local.size(); ++i)
        if (Pairable(m_local[i].candidate, r)) AddPair(i, remote);
}

void IceAgent::AddPairsForLocal(size_t local) {
    for (size_t r = 0; r < m_remote.size(); ++r)
        if (Pairable(m_local[local].candidate, m_remote[r])) AddPair(local, r);
}

bool IceAgent::Pairable(const Candidate& local, const Candidate& remote) const {
    // Only IPv4 sockets are gathered, so IPv6 pairs with nothing.
    if (local.type != Candidate::Type::kHost || local.protocol != remote.protocol ||
        local.address.family != remote.address.family)
        return false;
    // A TCP candidate is a listener, and only the controlling side connects;
    // a peer-reflexive TCP source is one connection, paired where it arrived.
    return local.protocol == Candidate::Protocol::kUdp ||
           (m_role == Role::kControlling && remote.type == Candidate::Type::kHost);
}

void IceAgent::SortAndCap() {
    std::stable_sort(m_pairs.begin(), m_pairs.end(),
                     [](const std::unique_ptr<Pair>& a, const std::unique_ptr<Pair>& b) {
                         return a->priority > b->priority;
                     });
    // RFC 8445 §6.1.2.5: the lowest priorities go first.
    while (m_pairs.size() > kMaxPairs) {
        Pair* last = m_pairs.back().get();
        Unqueue(last);
        if (m_nominating == last) m_nominating = nullptr;
        m_pairs.pop_back();
    }
}

void IceAgent::RecomputePriorities() {
    for (auto& pair : m_pairs) {
        const uint32_t l = m_local[pair->local].candidate.priority, r = m_remote[pair->remote].priority;
        pair->priority = m_role == Role::kControlling ? Candidate::PairPriority(l, r) : Candidate::PairPriority(r, l);
    }
    SortAndCap();
}

void IceAgent::ClearRemote() {
    m_triggered.clear();
    m_pairs.clear();
    m_remote.clear();
    m_nominating = nullptr;
    m_firstValidMs = -1;
}

IceAgent::Pair* IceAgent::FindPair(int socketId, const StunAddress& remote) {
    for (auto& pair : m_pairs)
        if (m_local[pair->local].socketId == socketId && m_remote[pair->remote].address == remote) return pair.get();
    return nullptr;
}

void IceAgent::QueueTriggered(Pair* pair, bool front) {
    if (pair->queued) {
        if (!front) return;
        Unqueue(pair);
    }
    pair->queued = true;
    if (front) m_triggered.push_front(pair);
    else m_triggered.push_back(pair);
}

void IceAgent::Unqueue(Pair* pair) {
    if (!pair->queued) return;
    pair->queued = false;
    m_triggered.erase(std::remove(m_triggered.begin(), m_triggered.end(), pair), m_triggered.end());
}

// *** Sending checks ***

void IceAgent::OnTimer() {
    const DeferredSignals::Call call(m_signals);
    if (ReplayDue()) ReplayEarlyChecks();
    Run();
}

void IceAgent::OnSelectedPathSent() {
    if (m_state != State::kSelected) return;
    m_lastSelectedSendMs = m_services.clock->Milliseconds();
    ArmTimer();
}

void IceAgent::OnPathClosed(int socketId, const StunAddress& remote) {
    if (m_state == State::kFailed) return;
    const DeferredSignals::Call call(m_signals);
    if (m_state == State::kSelected) {
        if (socketId == m_selectedSocket && remote == m_selectedRemote) {
            m_state = State::kFailed;
            StopChecks();
            m_signals.Defer([this] { SignalFailed(); });
        }
    } else if (Pair* pair = FindPair(socketId, remote)) {
        FailPair(pair);
        Run();
    }
    ArmTimer();
}

bool IceAgent::IsAuthenticCheck(const uint8_t* data, size_t len) const {
    StunMessage message;
    return StunMessage::Parse(data, len, &message) == StunParseResult::kOk &&
           message.Type() == kStunBindingRequest && Authentic(message);
}

bool IceAgent::Authentic(const StunMessage& request) const {
    std::string username;
    if (!request.GetString(kStunUsername, &username) || !request.HasFingerprint()) return false;
    // RFC 8445 §7.3: before the peer's candidates come only our half of
    // USERNAME can be checked; integrity with our password still proves
    // that the sender saw our signalling.
    const std::string ours = m_localUfrag + ":";
    const bool named = m_haveRemoteGeneration ? username == ours + m_remoteUfrag
                                              : username.size() > ours.size() && username.compare(0, ours.size(), ours) == 0;
    return named && request.CheckIntegrity(*m_services.hmac, m_localPassword);
}

void IceAgent::Run() {
    const int64_t now = m_services.clock->Milliseconds();
    if (m_state == State::kChecking) {
        // Giving up needs no send, so it waits for no slot.
        for (auto& pair : m_pairs) {
            StunTransaction& t = pair->transaction;
            if (t.IsWaiting() && t.Sends() >= pair->maxSends && now >= t.NextDeadlineMs()) {
                t.OnTimer(now);
                FailPair(pair.get());
            }
        }
        if (m_lastCheckMs < 0 || now >= m_lastCheckMs + kPacingMs) {
            // One check per Ta: a due retransmission first, then the
            // triggered queue (RFC 8445 §6.1.4.2), then the best Waiting pair.
            Pair* due = nullptr;
            for (auto& pair : m_pairs) {
                const StunTransaction& t = pair->transaction;
                if (t.IsWaiting() && t.NextDeadlineMs() <= now &&
                    (!due || t.NextDeadlineMs() < due->transaction.NextDeadlineMs()))
                    due = pair.get();
            }
            bool sent = false;
            if (due) {
                if (due->transaction.OnTimer(now) == StunTransaction::Action::kSend) {
                    Send(m_local[due->local].socketId, m_remote[due->remote].address, due->request);
                    ++m_stats.checksSent;
                    m_lastCheckMs = now;
                }
                sent = true;
            }
            while (!sent && !m_triggered.empty()) {
                Pair* pair = m_triggered.front();
                m_triggered.pop_front();
                pair->queued = false;
                sent = SendCheck(pair, now);
            }
            for (size_t i = 0; !sent && i < m_pairs.size(); ++i) {
                Pair* pair = m_pairs[i].get();
                if (pair->state == PairState::kWaiting && !pair->transaction.IsWaiting()) sent = SendCheck(pair, now);
            }
        }
        MaybeNominate(now);
        MaybeFail();
    } else if (m_state == State::kSelected && now >= m_lastSelectedSendMs + kKeepaliveMs) {
        // RFC 8445 §11: an indication, no credentials, keeps NAT bindings.
        StunTransactionId id;
        std::vector<uint8_t> bytes;
        if (m_services.random(id.data(), id.size()) &&
            StunMessage(kStunBindingIndication, id).Encode(&bytes, true)) {
            Send(m_selectedSocket, m_selectedRemote, bytes);
            ++m_stats.keepalivesSent;
        }
        m_lastSelectedSendMs = now;
    }
    ArmTimer();
}

bool IceAgent::SendCheck(Pair* pair, int64_t now) {
    const LocalCandidate& local = m_local[pair->local];
    const Candidate& remote = m_remote[pair->remote];
    StunTransactionId id;
    if (!m_services.random(id.data(), id.size())) {
        FailPair(pair);
        return false;
    }
    // RFC 8445 §7.2.2: USERNAME, PRIORITY, the role, USE-CANDIDATE.
    StunMessage request(kStunBindingRequest, id);
    const uint32_t priority = PeerReflexivePriority(local);
    std::vector<uint8_t> bytes;
    const bool built = request.AddString(kStunUsername, m_remoteUfrag + ":" + m_localUfrag) &&
                       request.AddUInt32(kStunPriority, priority) &&
                       request.AddUInt64(m_role == Role::kControlling ? kStunIceControlling : kStunIceControlled,
                                         m_tieBreaker) &&
                       (!pair->useCandidate || request.AddFlag(kStunUseCandidate)) &&
                       request.Encode(&bytes, *m_services.hmac, m_remotePassword, true);
    if (!built) {
        FailPair(pair);
        return false;
    }
    // RFC 8445 §14.3: RTO = max(500 ms, Ta × the pairs Waiting or In-Progress).
    int64_t active = 0;
    for (auto& p : m_pairs)
        if (p->state == PairState::kWaiting || p->state == PairState::kInProgress) ++active;
    StunTransaction::Schedule schedule = kCheckSchedule;
    schedule.rtoMs = std::max(kMinRtoMs, kPacingMs * active);
    if (local.candidate.protocol == Candidate::Protocol::kTcp) schedule = kTcpCheckSchedule;

    pair->id = id;
    pair->request = std::move(bytes);
    pair->sentRole = m_role;
    pair->sentPriority = priority;
    pair->sentUseCandidate = pair->useCandidate;
    pair->maxSends = schedule.maxSends;
    pair->key = m_remotePassword;
    pair->transaction = StunTransaction(schedule);
    pair->transaction.Start(now);
    if (pair->state != PairState::kSucceeded) pair->state = PairState::kInProgress;
    Send(local.socketId, remote.address, pair->request);
    ++m_stats.checksSent;
    m_lastCheckMs = now;
    return true;
}

void IceAgent::FailPair(Pair* pair) {
    pair->transaction.Cancel();
    pair->state = PairState::kFailed;
    pair->useCandidate = false;
    if (m_nominating == pair) m_nominating = nullptr;
    Unqueue(pair);
}

void IceAgent::MaybeNominate(int64_t now) {
    if (m_role != Role::kControlling || m_state != State::kChecking || m_nominating) return;
    // Regular nomination (RFC 8445 §8.1.1): the best valid pair, once no
    // better pair can still succeed or a second has passed.
    bool betterPending = false;
    Pair* best = nullptr;
    for (auto& pair : m_pairs) {
        if (pair->state == PairState::kSucceeded) {
            best = pair.get();
            break;
        }
        if (pair->state == PairState::kWaiting || pair->state == PairState::kInProgress) betterPending = true;
    }
    if (!best || (betterPending && now < m_firstValidMs + kNominationWaitMs)) return;
    m_nominating = best;
    best->useCandidate = true;
    // The first send of a nomination takes no pacing slot (docs/protocol.md,
    // "Limits"): it goes to a peer just proven to answer, one at a time, and
    // waiting up to Ta for it would only delay the path. Its
    // retransmissions are paced like any check.
    Unqueue(best);
    SendCheck(best, now);
}

void IceAgent::MaybeFail() {
    if (m_state != State::kChecking || m_pairs.empty() || !m_triggered.empty()) return;
    for (auto& pair : m_pairs)
        if (pair->state != PairState::kFailed || pair->transaction.IsWaiting()) return;
    m_state = State::kFailed;
    StopChecks();
    m_signals.Defer([this] { SignalFailed(); });
}

void IceAgent::Select(int socketId, const StunAddress& remote) {
    m_state = State::kSelected;
    m_selectedSocket = socketId;
    m_selectedRemote = remote;
    m_lastSelectedSendMs = m_services.clock->Milliseconds();
    StopChecks();  // RFC 8445 §8.1.2
    m_signals.Defer([this] { SignalSelected(m_selectedSocket, m_selectedRemote); });
}

void IceAgent::StopChecks() {
    for (auto& pair : m_pairs) pair->transaction.Cancel();
    m_triggered.clear();
    for (auto& pair : m_pairs) pair->queued = false;
    m_nominating = nullptr;
}

void IceAgent::ArmTimer() {
    const int64_t now = m_services.clock->Milliseconds();
    int64_t next = ReplayDue() ? now : INT64_MAX;
    if (m_state == State::kChecking) {
        const int64_t slot = m_lastCheckMs < 0 ? now : m_lastCheckMs + kPacingMs;
        bool newCheck = !m_triggered.empty();
        bool valid = false;
        for (auto& pair : m_pairs) {
            const StunTransaction& t = pair->transaction;
            if (t.IsWaiting()) {
                const bool needsSlot = t.Sends() < pair->maxSends;
                next = std::min(next, needsSlot ? std::max(t.NextDeadlineMs(), slot) : t.NextDeadlineMs());
            } else if (pair->state == PairState::kWaiting) {
                newCheck = true;
            }
            if (pair->state == PairState::kSucceeded) valid = true;
        }
        if (newCheck) next = std::min(next, slot);
        if (m_role == Role::kControlling && valid && !m_nominating)
            next = std::min(next, m_firstValidMs + kNominationWaitMs);
    } else if (m_state == State::kSelected) {
        next = m_lastSelectedSendMs + kKeepaliveMs;
    }
    if (next == INT64_MAX) m_services.timer->CancelTimer();
    else m_services.timer->SetTimer(next);
}

SendResult IceAgent::Send(int socketId, const StunAddress& to, const std::vector<uint8_t>& bytes) {
    if (m_state == State::kSelected && socketId == m_selectedSocket && to == m_selectedRemote)
        m_lastSelectedSendMs = m_services.clock->Milliseconds();
    return m_services.sender->SendTo(socketId, to, bytes.data(), bytes.size());
}

void IceAgent::SwitchRole() {
    m_role = m_role == Role::kControlling ? Role::kControlled : Role::kControlling;
    for (auto& pair : m_pairs) pair->useCandidate = false;
    m_nominating = nullptr;
    RecomputePriorities();
}

// *** Receiving ***

void IceAgent::OnStunPacket(int socketId, const StunAddress& from, const uint8_t* data, size_t len) {
    StunMessage message;
    if (StunMessage::Parse(data, len, &message) != StunParseResult::kOk) return;
    const DeferredSignals::Call call(m_signals);
    switch (message.Type()) {
    case kStunBindingRequest:
        OnRequest(socketId, from, message, len);
        break;
    case kStunBindingSuccess:
    case kStunBindingError:
        OnResponse(socketId, from, message);
        break;
    default:
        break;  // indications (keep-alives) and other methods
    }
    Run();
}

void IceAgent::OnRequest(int socketId, const StunAddress& from, const StunMessage& request, size_t size) {
    // 1. Our credentials or nothing, not even an error (RFC 5389 §10.1.2
    //    would answer 400 or 401 to a stranger).
    const LocalCandidate* host = HostOf(socketId);
    if (m_state == State::kFailed || !host || !Authentic(request)) {
        ++m_stats.requestsDropped;
        return;
    }
    // 2. A peer that leaves out PRIORITY or the role is broken.
    uint32_t priority = 0;
    uint64_t controlling = 0, controlled = 0;
    const bool theyControl = request.GetUInt64(kStunIceControlling, &controlling);
    const bool theyAreControlled = request.GetUInt64(kStunIceControlled, &controlled);
    if (!request.GetUInt32(kStunPriority, &priority) || priority == 0 || priority > Candidate::kMaxPriority ||
        theyControl == theyAreControlled) {
        ++m_stats.requestsDropped;
        return;
    }
    // 3. RFC 5389 §7.3.1.
    if (!request.UnknownRequired().empty()) {
        StunMessage answer(kStunBindingError, request.TransactionId());
        answer.AddErrorCode(kStunErrorUnknownAttribute, "Unknown Attribute");
        answer.AddUnknownAttributes(request.UnknownRequired());
        Answer(socketId, from, answer, size);
        return;
    }
    // 4. RFC 8445 §7.3.1.1.
    if (theyControl && m_role == Role::kControlling) {
        if (m_tieBreaker >= controlling) {
            StunMessage answer(kStunBindingError, request.TransactionId());
            answer.AddErrorCode(kStunErrorRoleConflict, "Role Conflict");
            Answer(socketId, from, answer, size);
            return;
        }
        SwitchRole();
    } else if (theyAreControlled && m_role == Role::kControlled) {
        if (m_tieBreaker < controlled) {
            StunMessage answer(kStunBindingError, request.TransactionId());
            answer.AddErrorCode(kStunErrorRoleConflict, "Role Conflict");
            Answer(socketId, from, answer, size);
            return;
        }
        SwitchRole();
    }
    // 5. RFC 8445 §7.3.1.2.
    StunMessage answer(kStunBindingSuccess, request.TransactionId());
    answer.AddAddress(kStunXorMappedAddress, from);
    Answer(socketId, from, answer, size);

    const bool useCandidate = request.Has(kStunUseCandidate);
    if (m_haveRemoteGeneration)
        ActOnCheck(socketId, from, priority, useCandidate);
    else
        KeepEarlyCheck(socketId, from, priority, useCandidate);
}

void IceAgent::ActOnCheck(int socketId, const StunAddress& from, uint32_t priority, bool useCandidate) {
    const LocalCandidate* host = HostOf(socketId);
    if (m_state != State::kChecking || !host) return;  // selected: nothing more to find
    if (useCandidate && m_role == Role::kControlled) {
        // The nomination arrived authentic on this very path (see the doc
        // on why this does not wait for our own check, RFC 8445 §7.3.1.5).
        Select(socketId, from);
        return;
    }
    // 6. RFC 8445 §7.3.1.3: learn the source as peer-reflexive.
    const Candidate::Protocol protocol = host->candidate.protocol;
    const size_t hostIndex = static_cast<size_t>(host - m_local.data());
    size_t remote = SIZE_MAX;
    for (size_t i = 0; i < m_remote.size(); ++i)
        if (m_remote[i].protocol == protocol && m_remote[i].address == from) remote = i;
    if (remote == SIZE_MAX) remote = LearnRemotePeerReflexive(from, priority, protocol);
    if (remote == SIZE_MAX) return;
    // 7. RFC 8445 §7.3.1.4: a triggered check on the pair.
    Pair* pair = FindPair(socketId, from);
    if (!pair) {
        AddPair(hostIndex, remote);
        SortAndCap();
        pair = FindPair(socketId, from);  // gone again if below the cap
    }
    if (!pair || pair->state == PairState::kSucceeded || pair->transaction.IsWaiting()) return;
    pair->state = PairState::kWaiting;
    QueueTriggered(pair, false);
}

// RFC 8445 §7.3: a check can overtake the peer's candidates, which travel
// through the chat server. It is answered at once and acted on when they
// come; a retransmission only updates what was kept.
void IceAgent::KeepEarlyCheck(int socketId, const StunAddress& from, uint32_t priority, bool useCandidate) {
    for (EarlyCheck& early : m_earlyChecks) {
        if (early.socketId == socketId && early.from == from) {
            early.priority = priority;
            early.useCandidate = early.useCandidate || useCandidate;
            return;
        }
    }
    if (m_earlyChecks.size() < kMaxEarlyChecks) m_earlyChecks.push_back({socketId, from, priority, useCandidate});
}

void IceAgent::ReplayEarlyChecks() {
    std::vector<EarlyCheck> early;
    early.swap(m_earlyChecks);
    for (const EarlyCheck& check : early) ActOnCheck(check.socketId, check.from, check.priority, check.useCandidate);
}

void IceAgent::Answer(int socketId, const StunAddress& to, const StunMessage& answer, size_t requestSize) {
    std::vector<uint8_t> bytes;
    // Never larger than the request: no amplification.
    if (!answer.Encode(&bytes, *m_services.hmac, m_localPassword, true) || bytes.size() > requestSize) return;
    Send(socketId, to, bytes);
    ++m_stats.responsesSent;
}

void IceAgent::OnResponse(int socketId, const StunAddress& from, const StunMessage& response) {
    Pair* pair = nullptr;
    for (auto& p : m_pairs)
        if (p->transaction.IsWaiting() && p->id == response.TransactionId()) pair = p.get();
    // RFC 8445 §7.2.5.2.1: from where the request went, to the socket it left.
    if (!pair || m_local[pair->local].socketId != socketId || m_remote[pair->remote].address != from ||
        !response.UnknownRequired().empty() || !response.CheckIntegrity(*m_services.hmac, pair->key)) {
        ++m_stats.responsesDropped;
        return;
    }
    const int64_t now = m_services.clock->Milliseconds();
    if (response.Type() == kStunBindingSuccess) {
        StunAddress mapped;
        if (!response.GetAddress(kStunXorMappedAddress, &mapped)) {
            ++m_stats.responsesDropped;
            return;
        }
        pair->transaction.OnResponse();
        if (!FindLocal(mapped, m_local[pair->local].candidate.protocol)) {
            // RFC 8445 §7.2.5.3.1: a local peer-reflexive candidate, never signalled.
            LocalCandidate learned = m_local[pair->local];
            learned.candidate.address = mapped;
            learned.candidate.type = Candidate::Type::kPeerReflexive;
            learned.candidate.priority = pair->sentPriority;
            m_local.push_back(learned);  // indexes stay; pairs hold indexes
        }
        pair->state = PairState::kSucceeded;
        if (m_firstValidMs < 0) m_firstValidMs = now;
        if (pair->sentUseCandidate && m_role == Role::kControlling) {
            Select(m_local[pair->local].socketId, m_remote[pair->remote].address);
        }
        return;
    }
    StunErrorCode error;
    if (!response.GetErrorCode(&error)) {
        ++m_stats.responsesDropped;
        return;
    }
    pair->transaction.OnResponse();
    if (error.code == kStunErrorRoleConflict) {
        // RFC 8445 §7.2.5.1: switch unless we already did, and check again.
        if (pair->sentRole == m_role) SwitchRole();
        pair->useCandidate = false;
        if (m_nominating == pair) m_nominating = nullptr;
        if (pair->state != PairState::kSucceeded) pair->state = PairState::kWaiting;
        QueueTriggered(pair, false);
        return;
    }
    FailPair(pair);
}

size_t IceAgent::LearnRemotePeerReflexive(const StunAddress& from, uint32_t priority,
                                          Candidate::Protocol protocol) {
    if (m_remote.size() >= kMaxRemoteCandidates) return SIZE_MAX;
    Candidate c;
    c.protocol = protocol;
    c.address = from;
    c.type = Candidate::Type::kPeerReflexive;
    c.priority = priority;
    c.ufrag = m_remoteUfrag;
    c.password = m_remotePassword;
    c.generation = m_remoteGeneration;
    c.network = "prflx";
    m_remote.push_back(c);
    return m_remote.size() - 1;
}

const IceAgent::LocalCandidate* IceAgent::FindLocal(const StunAddress& address,
                                                    Candidate::Protocol protocol) const {
    for (const LocalCandidate& local : m_local)
        if (local.candidate.protocol == protocol && local.candidate.address == address) return &local;
    return nullptr;
}

const IceAgent::LocalCandidate* IceAgent::HostOf(int socketId) const {
    for (const LocalCandidate& local : m_local)
        if (local.socketId == socketId && local.candidate.type == Candidate::Type::kHost) return &local;
    return nullptr;
}

uint32_t IceAgent::PeerReflexivePriority(const LocalCandidate& local) const {
    return Candidate::ComputePriority(Candidate::Type::kPeerReflexive, local.candidate.protocol, local.networkIndex);
}

// *** Results ***

bool IceAgent::GetSelectedPair(int* socketId, StunAddress* remote) const {
    if (m_state != State::kSelected) return false;
    if (socketId) *socketId = m_selectedSocket;
    if (remote) *remote = m_selectedRemote;
    return true;
}

std::vector<IceAgent::PairInfo> IceAgent::Pairs() const {
    std::vector<PairInfo> pairs;
    for (auto& pair : m_pairs)
        pairs.push_back(PairInfo{m_local[pair->local].socketId, m_remote[pair->remote].address, pair->priority,
                                 pair->state});
    return pairs;
}

}  // namespace p2p
