// Two ICE agents on an in-memory network with a virtual clock: candidates
// go from one to the other through XML, as the session would carry them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fakeicenetwork.h"
#include "p2p/transport/iceagent.h"
#include "p2p/transport/portablehmacsha1.h"
#include "p2p/xml/xmlelement.h"

namespace p2p {
namespace {

using p2ptest::FakeIceNetwork;
using p2ptest::FakeSide;
using Role = IceAgent::Role;

StunAddress Ip(uint32_t ip, uint16_t port) { return StunAddress::Ipv4(ip, port); }

const StunAddress kA1 = Ip(0xC0000201, 1001);  // 192.0.2.1
const StunAddress kA2 = Ip(0xC0000202, 1002);
const StunAddress kB1 = Ip(0xC6336401, 2001);  // 198.51.100.1
const StunAddress kB2 = Ip(0xC6336402, 2002);
const StunAddress kStranger = Ip(0xCB007109, 4444);  // 203.0.113.9

class Peer : public has_slots<> {
public:
    Peer(FakeIceNetwork* net, Role role, uint32_t seed) : m_net(net), side(net->AddSide()) {
        IceAgent::Services services;
        services.sender = side;
        services.clock = net;
        services.timer = side;
        services.hmac = &hmac;
        services.random = p2ptest::SeededRandom(seed);
        agent = IceAgent::Create(services, role);
        side->onPacket = [this](int socketId, const StunAddress& from, const std::vector<uint8_t>& bytes) {
            agent->OnStunPacket(socketId, from, bytes.data(), bytes.size());
        };
        side->onTimer = [this] { agent->OnTimer(); };
        agent->SignalCandidateReady.connect(this, &Peer::OnReady);
        agent->SignalSelected.connect(this, &Peer::OnSelected);
        agent->SignalFailed.connect(this, &Peer::OnFailed);
    }

    void AddHost(int socketId, const StunAddress& address, unsigned index) {
        m_net->Bind(side, socketId, address);
        ASSERT_TRUE(agent->AddHostCandidate(socketId, address, "net" + std::to_string(index), index));
    }
    // A TCP listener; the fake network carries its checks like datagrams.
    void AddTcpHost(int socketId, const StunAddress& address, unsigned index) {
        m_net->Bind(side, socketId, address);
        ASSERT_TRUE(agent->AddHostCandidate(socketId, address, "net" + std::to_string(index), index,
                                            Candidate::Protocol::kTcp));
    }

    void OnReady(const Candidate& candidate) {
        signalled.push_back(candidate);
        if (!peer) return;
        auto element = XmlElement::ForStr(candidate.ToXml()->Str());
        Candidate received;
        ASSERT_TRUE(element && Candidate::FromXml(*element, &received));
        peer->agent->AddRemoteCandidate(received);
    }
    void OnSelected(int socketId, const StunAddress& remote) {
        ++selectedCount;
        selectedSocket = socketId;
        selectedRemote = remote;
        selectedAt = m_net->Milliseconds();
    }
    void OnFailed() {
        ++failedCount;
        failedAt = m_net->Milliseconds();
    }

    // Requests this side sent, by time.
    std::vector<int64_t> CheckTimes() const {
        std::vector<int64_t> times;
        for (const auto& d : side->sent)
            if (d.StunType() == kStunBindingRequest) times.push_back(d.atMs);
        return times;
    }
    // Requests that repeat an earlier one's transaction id.
    size_t Retransmissions() const {
        size_t repeated = 0;
        std::vector<StunTransactionId> seen;
        for (const auto& d : side->sent) {
            StunMessage message;
            if (d.StunType() != kStunBindingRequest ||
                StunMessage::Parse(d.bytes.data(), d.bytes.size(), &message) != StunParseResult::kOk)
                continue;
            if (std::find(seen.begin(), seen.end(), message.TransactionId()) != seen.end()) ++repeated;
            seen.push_back(message.TransactionId());
        }
        return repeated;
    }
    // For each request, whether it is the first send of a nomination.
    std::vector<bool> FirstNominationSends() const {
        std::vector<bool> first;
        std::vector<StunTransactionId> seen;
        for (const auto& d : side->sent) {
            if (d.StunType() != kStunBindingRequest) continue;
            StunMessage message;
            const bool parsed = StunMessage::Parse(d.bytes.data(), d.bytes.size(), &message) == StunParseResult::kOk;
            const bool fresh = parsed && std::find(seen.begin(), seen.end(), message.TransactionId()) == seen.end();
            if (parsed) seen.push_back(message.TransactionId());
            first.push_back(fresh && message.Has(kStunUseCandidate));
        }
        return first;
    }
    size_t SentTo(const StunAddress& to) const {
        return std::count_if(side->sent.begin(), side->sent.end(), [&](const p2ptest::SentDatagram& d) {
            return d.to == to;
        });
    }

    PortableHmacSha1 hmac;
    FakeIceNetwork* m_net;
    FakeSide* side;
    std::unique_ptr<IceAgent> agent;
    Peer* peer = nullptr;
    std::vector<Candidate> signalled;
    int selectedCount = 0, failedCount = 0;
    int selectedSocket = -1;
    StunAddress selectedRemote;
    int64_t selectedAt = -1, failedAt = -1;
};

// Two peers on one network that hand each other their candidates, A
// controlling; for tests that need a network of their own.
struct CLinkedPeers {
    explicit CLinkedPeers(FakeIceNetwork* network)
        : net(network), a(network, Role::kControlling, 11), b(network, Role::kControlled, 22) {
        a.peer = &b;
        b.peer = &a;
    }
    bool BothSelected(int64_t untilMs) {
        return net->RunUntil([&] { return a.selectedCount && b.selectedCount; }, untilMs);
    }
    FakeIceNetwork* net;
    Peer a, b;
};

class IceAgentTest : public testing::Test {
protected:
    void Make(Role roleA, Role roleB) {
        a = std::make_unique<Peer>(&net, roleA, 11);
        b = std::make_unique<Peer>(&net, roleB, 22);
        ASSERT_TRUE(a->agent && b->agent);
        a->peer = b.get();
        b->peer = a.get();
    }
    bool BothSelected(int64_t untilMs) {
        return net.RunUntil([&] { return a->selectedCount && b->selectedCount; }, untilMs);
    }
    // One check per Ta; only a nomination's first send may come sooner,
    // and the next check keeps Ta after it.
    static void ExpectPaced(const Peer& p) {
        const std::vector<int64_t> times = p.CheckTimes();
        const std::vector<bool> nomination = p.FirstNominationSends();
        ASSERT_EQ(times.size(), nomination.size());
        for (size_t i = 1; i < times.size(); ++i) {
            if (nomination[i]) continue;
            ASSERT_GE(times[i] - times[i - 1], IceAgent::kPacingMs) << "checks " << i - 1 << " and " << i;
        }
    }

    FakeIceNetwork net{7};
    std::unique_ptr<Peer> a, b;
};

TEST_F(IceAgentTest, ReachesASelectedPairAndThenStopsChecking) {
    Make(Role::kControlling, Role::kControlled);
    a->AddHost(1, kA1, 0);
    b->AddHost(7, kB1, 0);
    ASSERT_TRUE(BothSelected(5000));

    EXPECT_EQ(a->selectedSocket, 1);
    EXPECT_EQ(a->selectedRemote, kB1);
    EXPECT_EQ(b->selectedSocket, 7);
    EXPECT_EQ(b->selectedRemote, kA1);
    EXPECT_LT(a->selectedAt, 200);  // no wait for a better pair: there is none
    int socketId = 0;
    StunAddress remote;
    ASSERT_TRUE(a->agent->GetSelectedPair(&socketId, &remote));
    EXPECT_EQ(remote, kB1);

    // Credentials from the generator, carried by the signalled candidate.
    ASSERT_EQ(a->signalled.size(), 1u);
    EXPECT_EQ(a->signalled[0].ufrag, a->agent->LocalUfrag());
    EXPECT_EQ(a->signalled[0].password, a->agent->LocalPassword());
    EXPECT_TRUE(Candidate::IsIceChars(a->agent->LocalUfrag(), 8, 8));
    EXPECT_TRUE(Candidate::IsIceChars(a->agent->LocalPassword(), 24, 24));
    EXPECT_NE(a->agent->LocalUfrag(), b->agent->LocalUfrag());

    const size_t checksA = a->CheckTimes().size(), checksB = b->CheckTimes().size();
    net.RunUntil([] { return false; }, net.Milliseconds() + 10000);
    EXPECT_EQ(a->CheckTimes().size(), checksA);
    EXPECT_EQ(b->CheckTimes().size(), checksB);
    EXPECT_EQ(a->selectedCount, 1);
    EXPECT_EQ(b->selectedCount, 1);
    EXPECT_EQ(a->failedCount + b->failedCount, 0);
}

// The controlling side nominates the moment its check's answer comes, not
// at the next pacing slot: one pair, 5 ms each way, so the check at 0, its
// answer at 10, the nomination at once and its answer at 20.
TEST_F(IceAgentTest, NominatesAsSoonAsACheckSucceeds) {
    Make(Role::kControlling, Role::kControlled);
    a->AddHost(1, kA1, 0);
    b->AddHost(7, kB1, 0);
    const int64_t start = net.Milliseconds();
    ASSERT_TRUE(BothSelected(5000));

    const std::vector<int64_t> times = a->CheckTimes();
    const std::vector<bool> nomination = a->FirstNominationSends();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_FALSE(nomination[0]);
    EXPECT_TRUE(nomination[1]);
    EXPECT_EQ(times[1] - times[0], 2 * net.delayMs);
    EXPECT_LT(times[1] - times[0], IceAgent::kPacingMs);
    EXPECT_EQ(a->selectedAt, times[0] + 4 * net.delayMs);
    EXPECT_EQ(b->selectedAt, times[0] + 3 * net.delayMs);
    EXPECT_LE(times[0], start + IceAgent::kPacingMs);
}

// The peer's checks can come before its candidates do (they travel through
// the chat server): they are answered at once, so that the pair need not
// wait for a retransmission half a second later, and acted on when the
// candidates come, a nomination included.
TEST_F(IceAgentTest, AnswersChecksThatComeBeforeThePeersCandidatesAndActsOnThemLater) {
    Make(Role::kControlling, Role::kControlled);
    a->peer = nullptr;  // A's candidates are held back
    a->AddHost(1, kA1, 0);
    b->AddHost(7, kB1, 0);
    net.RunUntil([] { return false; }, 100);
    EXPECT_GE(b->SentTo(kA1), 2u);  // the answers to the check and the nomination
    EXPECT_EQ(a->selectedCount, 1);
    EXPECT_LT(a->selectedAt, 50);
    EXPECT_EQ(b->selectedCount, 0);  // B cannot act yet
    EXPECT_EQ(b->agent->GetStats().requestsDropped, 0u);

    a->peer = b.get();
    for (const Candidate& candidate : a->signalled) b->agent->AddRemoteCandidate(candidate);
    ASSERT_TRUE(BothSelected(5000));
    EXPECT_LT(b->selectedAt, 150);
    EXPECT_EQ(b->selectedRemote, kA1);
}

// A controlled side behind a NAT whose candidates come late: its early
// check, answered at once, is never sent again, so the controlling side
// must learn the NAT's address from it when the candidates come.
TEST_F(IceAgentTest, LearnsPeerReflexiveCandidatesFromChecksThatCameEarly) {
    const StunAddress aPrivate = Ip(0x0A000001, 5000), aPublic = Ip(0xCB007101, 6000);
    net.AddNat(aPrivate, aPublic);
    net.blocked = [&](const StunAddress& /*from*/, const StunAddress& to) { return to == aPrivate; };
    Make(Role::kControlled, Role::kControlling);
    a->peer = nullptr;
    a->AddHost(1, aPrivate, 0);
    b->AddHost(7, kB1, 0);
    net.RunUntil([] { return false; }, 100);
    a->peer = b.get();
    for (const Candidate& candidate : a->signalled) b->agent->AddRemoteCandidate(candidate);
    ASSERT_TRUE(BothSelected(5000));
    EXPECT_EQ(b->selectedRemote, aPublic);
    EXPECT_EQ(a->selectedRemote, kB1);
    EXPECT_LT(b->selectedAt, 100 + IceAgent::kNominationWaitMs + 200);  // it waits for the host pair
}

TEST_F(IceAgentTest, LearnsPeerReflexiveCandidatesBehindANat) {
    // A sits behind a NAT; its host address is unreachable from B.
    const StunAddress aPrivate = Ip(0x0A000001, 5000), aPublic = Ip(0xCB007101, 6000);
    net.AddNat(aPrivate, aPublic);
    net.blocked = [&](const StunAddress& /*from*/, const StunAddress& to) { return to == aPrivate; };
    Make(Role::kControlling, Role::kControlled);
    a->AddHost(1, aPrivate, 0);
    b->AddHost(7, kB1, 0);
    ASSERT_TRUE(BothSelected(5000));

    EXPECT_EQ(a->selectedRemote, kB1);
    EXPECT_EQ(b->selectedRemote, aPublic);
    const auto& remote = b->agent->RemoteCandidates();
    ASSERT_EQ(remote.size(), 2u);
    EXPECT_EQ(remote[1].type, Candidate::Type::kPeerReflexive);
    EXPECT_EQ(remote[1].address, aPublic);
    // The PRIORITY A sent: peer-reflexive type preference on net0.
    EXPECT_EQ(remote[1].priority, Candidate::ComputePriority(Candidate::Type::kPeerReflexive,
                                                             Candidate::Protocol::kUdp, 0));
}

TEST_F(IceAgentTest, ABlockedNetworkFailsOverToTheOther) {
    net.blocked = [](const StunAddress& from, const StunAddress& to) { return from == kA1 || to == kA1; };
    Make(Role::kControlling, Role::kControlled);
    a->AddHost(1, kA1, 0);
    a->AddHost(2, kA2, 1);
    b->AddHost(7, kB1, 0);
    ASSERT_TRUE(BothSelected(10000));
    EXPECT_EQ(a->selectedSocket, 2);
    EXPECT_EQ(b->selectedRemote, kA2);
    // Regular nomination waited for the better pair up to a second.
    EXPECT_GE(a->selectedAt, 1000);
    EXPECT_LT(a->selectedAt, 1500);
    ExpectPaced(*a);
    ExpectPaced(*b);
}

// Several loss patterns, so that some of them need retransmissions.
TEST_F(IceAgentTest, LossyNetworkStillSelectsAndEveryCheckIsPaced) {
    size_t retransmissions = 0;
    for (uint32_t seed = 7; seed < 15; ++seed) {
        SCOPED_TRACE(seed);
        FakeIceNetwork lossy(seed);
        lossy.loss = 0.3;
        CLinkedPeers p(&lossy);
        p.a.AddHost(1, kA1, 0);
        p.a.AddHost(2, kA2, 1);
        p.b.AddHost(7, kB1, 0);
        p.b.AddHost(8, kB2, 1);
        ASSERT_TRUE(p.BothSelected(30000));
        EXPECT_EQ(p.a.selectedRemote, p.b.selectedSocket == 7 ? kB1 : kB2);
        EXPECT_EQ(p.b.selectedRemote, p.a.selectedSocket == 1 ? kA1 : kA2);
        retransmissions += p.a.Retransmissions();
        ExpectPaced(p.a);
        ExpectPaced(p.b);
    }
    EXPECT_GT(retransmissions, 0u);
}

TEST_F(IceAgentTest, RoleConflictsAreSettledByTheTieBreaker) {
    for (Role role : {Role::kControlling, Role::kControlled}) {
        SCOPED_TRACE(role == Role::kControlling ? "both controlling" : "both controlled");
        FakeIceNetwork local(3);
        Peer pa(&local, role, 11), pb(&local, role, 22);
        pa.peer = &pb;
        pb.peer = &pa;
        pa.AddHost(1, kA1, 0);
        pb.AddHost(7, kB1, 0);
        ASSERT_TRUE(local.RunUntil([&] { return pa.selectedCount && pb.selectedCount; }, 10000));
        EXPECT_NE(pa.agent->GetRole(), pb.agent->GetRole());
        // The larger tie-breaker controls (RFC 8445 §7.3.1.1).
        const Peer& higher = pa.agent->TieBreaker() > pb.agent->TieBreaker() ? pa : pb;
        EXPECT_EQ(higher.agent->GetRole(), Role::kControlling);
        EXPECT_EQ(pa.selectedRemote, kB1);
        EXPECT_EQ(pb.selectedRemote, kA1);
    }
}

TEST_F(IceAgentTest, EveryPairFailingEndsInFailureOnTheRetransmissionSchedule) {
    net.blocked = [](const StunAddress&, const StunAddress&) { return true; };
    Make(Role::kControlling, Role::kControlled);
    a->AddHost(1, kA1, 0);
    a->AddHost(2, kA2, 1);
    b->AddHost(7, kB1, 0);
    b->AddHost(8, kB2, 1);
    ASSERT_TRUE(net.RunUntil([&] { return a->failedCount && b->failedCount; }, 60000));
    for (const Peer* p : {a.get(), b.get()}) {
        EXPECT_EQ(p->agent->GetState(), IceAgent::State::kFailed);
        // Four pairs started Ta apart; each gives up 39.5 s after its first check.
        EXPECT_GE(p->failedAt, 39500);
        EXPECT_LE(p->failedAt, 39500 + 4 * IceAgent::kPacingMs);
        EXPECT_EQ(p->CheckTimes().size(), 4u * 7);
        ExpectPaced(*p);
    }
    net.RunUntil([] { return false; }, 100000);
    EXPECT_EQ(a->failedCount, 1);
    EXPECT_EQ(a->CheckTimes().size(), 4u * 7);
}

const StunAddress kATcp = Ip(0xC0000201, 3001);
const StunAddress kBTcp = Ip(0xC6336401, 4001);

TEST_F(IceAgentTest, TcpPairsAreCheckedOnlyByTheControllingSideAndUdpIsPreferred) {
    struct Case {
        const char* name;
        bool udpBlocked;
        int selectedA;
        StunAddress remoteA;
    } cases[] = {
        {"both work", false, 1, kB1},
        {"UDP blocked", true, 3, kBTcp},
    };
    for (const Case& c : cases) {
        FakeIceNetwork network{3};
        if (c.udpBlocked)
            network.blocked = [](const StunAddress& from, const StunAddress&) { return from.port < 3000; };
        CLinkedPeers p(&network);
        Peer& pa = p.a;
        Peer& pb = p.b;
        pa.AddHost(1, kA1, 0);
        pa.AddTcpHost(3, kATcp, 0);
        pb.AddHost(7, kB1, 0);
        pb.AddTcpHost(9, kBTcp, 0);
        ASSERT_TRUE(p.BothSelected(5000)) << c.name;
        EXPECT_EQ(c.selectedA, pa.selectedSocket) << c.name;
        EXPECT_EQ(c.remoteA, pa.selectedRemote) << c.name;
        // The controlled side never opens a connection to a listener: it
        // only answers, and checks back on what arrived.
        for (const IceAgent::PairInfo& pair : pb.agent->Pairs()) {
            if (pair.socketId == 9) {
                EXPECT_EQ(kATcp, pair.remote) << c.name;
            }
        }
        EXPECT_EQ(c.udpBlocked ? 9 : 7, pb.selectedSocket) << c.name;
    }
}

TEST_F(IceAgentTest, ATcpCheckIsSentOnceAndFailsAfterThirtyNineAndAHalfSeconds) {
    net.blocked = [](const StunAddress&, const StunAddress&) { return true; };
    Make(Role::kControlling, Role::kControlled);
    a->AddTcpHost(3, kATcp, 0);
    b->AddTcpHost(9, kBTcp, 0);
    // The controlled side has no pair, so nothing to fail until one arrives.
    EXPECT_TRUE(b->agent->Pairs().empty());
    ASSERT_TRUE(net.RunUntil([&] { return a->failedCount == 1; }, 60000));
    EXPECT_EQ(1u, a->CheckTimes().size());
    EXPECT_GE(a->failedAt, 39500);
    EXPECT_LE(a->failedAt, 39500 + IceAgent::kPacingMs);
    EXPECT_EQ(0, b->failedCount);
    EXPECT_TRUE(b->CheckTimes().empty());
}

TEST_F(IceAgentTest, AClosedConnectionFailsItsPairAndASelectedPathFailsTheAgent) {
    net.blocked = [](const StunAddress& from, const StunAddress&) { return from.port < 3000; };
    Make(Role::kControlling, Role::kControlled);
    a->AddTcpHost(3, kATcp, 0);
    b->AddTcpHost(9, kBTcp, 0);
    ASSERT_TRUE(BothSelected(5000));
    b->agent->OnPathClosed(9, kBTcp);  // not its path: nothing happens
    EXPECT_EQ(IceAgent::State::kSelected, b->agent->GetState());
    b->agent->OnPathClosed(9, kATcp);
    EXPECT_EQ(IceAgent::State::kFailed, b->agent->GetState());
    EXPECT_EQ(1, b->failedCount);

    // Before selection the pair alone fails, and with it the last hope.
    FakeIceNetwork quiet{5};
    quiet.blocked = [](const StunAddress&, const StunAddress&) { return true; };
    Peer pa(&quiet, Role::kControlling, 11), pb(&quiet, Role::kControlled, 22);
    pa.peer = &pb;
    pb.peer = &pa;
    pa.AddTcpHost(3, kATcp, 0);
    pb.AddTcpHost(9, kBTcp, 0);
    quiet.RunUntil([] { return false; }, 100);
    pa.agent->OnPathClosed(3, kBTcp);
    EXPECT_EQ(1, pa.failedCount);
    EXPECT_LT(quiet.Milliseconds(), 1000);
}

TEST_F(IceAgentTest, KeepAliveIndicationsAfterFifteenIdleSeconds) {
    Make(Role::kControlling, Role::kControlled);
    a->AddHost(1, kA1, 0);
    b->AddHost(7, kB1, 0);
    ASSERT_TRUE(BothSelected(5000));
    const int64_t selected = net.Milliseconds();
    auto indications = [](const Peer& p) {
        std::vector<int64_t> times;
        for (const auto& d : p.side->sent)
            if (d.StunType() == kStunBindingIndication) times.push_back(d.atMs);
        return times;
    };
    net.RunUntil([] { return false; }, selected + 10000);
    EXPECT_TRUE(indications(*a).empty());
    a->agent->OnSelectedPathSent();  // a stream segment went out
    net.RunUntil([] { return false; }, selected + 24000);
    EXPECT_TRUE(indications(*a).empty());
    net.RunUntil([] { return false; }, selected + 26000);
    ASSERT_EQ(indications(*a).size(), 1u);
    EXPECT_GE(indications(*a)[0], selected + 25000);
    EXPECT_EQ(a->side->sent.back().to, kB1);
    EXPECT_FALSE(indications(*b).empty());
    EXPECT_EQ(a->agent->GetState(), IceAgent::State::kSelected);
    EXPECT_EQ(b->agent->GetState(), IceAgent::State::kSelected);
}

// *** A peer's signalling and checks under attack ***

class IceAgentHostileTest : public IceAgentTest {
protected:
    // B knows A's credentials, but nothing reaches anybody, so the state
    // only changes through what the test injects.
    void SetUp() override {
        net.blocked = [](const StunAddress&, const StunAddress&) { return true; };
        Make(Role::kControlling, Role::kControlled);
        a->AddHost(1, kA1, 0);
        b->AddHost(7, kB1, 0);
        net.RunUntil([] { return false; }, 100);
    }

    struct CheckForm {
        std::string username;
        std::string key;  // empty: no MESSAGE-INTEGRITY
        bool fingerprint = true;
        bool priority = true;
        int roles = 1;  // 0 none, 1 ICE-CONTROLLING, 2 both
        uint16_t extra = 0;
    };
    std::vector<uint8_t> Check(const CheckForm& form, StunTransactionId* idOut = nullptr) {
        StunTransactionId id{};
        id[0] = static_cast<uint8_t>(++m_ids);
        if (idOut) *idOut = id;
        StunMessage m(kStunBindingRequest, id);
        if (!form.username.empty()) m.AddString(kStunUsername, form.username);
        if (form.priority) m.AddUInt32(kStunPriority, 0x6E0001FF);
        if (form.roles >= 1) m.AddUInt64(kStunIceControlling, 0xFFFFFFFFFFFFFFFFull);
        if (form.roles == 2) m.AddUInt64(kStunIceControlled, 1);
        if (form.extra) m.AddFlag(form.extra);
        std::vector<uint8_t> out;
        PortableHmacSha1 hmac;
        if (form.key.empty()) EXPECT_TRUE(m.Encode(&out, form.fingerprint));
        else EXPECT_TRUE(m.Encode(&out, hmac, form.key, form.fingerprint));
        return out;
    }
    CheckForm Authentic() const {
        CheckForm f;
        f.username = b->agent->LocalUfrag() + ":" + a->agent->LocalUfrag();
        f.key = b->agent->LocalPassword();
        return f;
    }
    // A table of authentic checks, each spoilt in one way.
    struct Forgery {
        const char* what;
        CheckForm form;
    };
    template <typename Change>
    void AddForgery(std::vector<Forgery>* table, const char* what, Change change) const {
        CheckForm f = Authentic();
        change(f);
        table->push_back({what, f});
    }

    int m_ids = 0;
};

TEST_F(IceAgentHostileTest, ForgedChecksChangeNothingAndGetNoAnswer) {
    const std::string bu = b->agent->LocalUfrag(), au = a->agent->LocalUfrag();
    std::vector<Forgery> cases;
    auto add = [&](const char* what, auto change) { AddForgery(&cases, what, change); };
    add("a stranger's fragment", [&](CheckForm& f) { f.username = bu + ":evil"; });
    add("fragments swapped", [&](CheckForm& f) { f.username = au + ":" + bu; });
    add("no USERNAME", [&](CheckForm& f) { f.username.clear(); });
    add("keyed with A's password", [&](CheckForm& f) { f.key = a->agent->LocalPassword(); });
    add("keyed with a guess", [&](CheckForm& f) { f.key = std::string(24, 'x'); });
    add("no MESSAGE-INTEGRITY", [&](CheckForm& f) { f.key.clear(); });
    add("no FINGERPRINT", [&](CheckForm& f) { f.fingerprint = false; });
    add("no PRIORITY", [&](CheckForm& f) { f.priority = false; });
    add("no role", [&](CheckForm& f) { f.roles = 0; });
    add("both roles", [&](CheckForm& f) { f.roles = 2; });

    const auto pairsBefore = b->agent->Pairs().size();
    const size_t sentBefore = b->side->sent.size();
    for (const Forgery& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t dropped = b->agent->GetStats().requestsDropped;
        net.Inject(b->side, 7, kStranger, Check(c.form));
        EXPECT_EQ(b->agent->GetStats().requestsDropped, dropped + 1);
        EXPECT_EQ(b->SentTo(kStranger), 0u);
        EXPECT_EQ(b->agent->RemoteCandidates().size(), 1u);
        EXPECT_EQ(b->agent->Pairs().size(), pairsBefore);
        EXPECT_EQ(b->agent->GetRole(), Role::kControlled);
    }
    // A response we never asked for.
    StunMessage forged(kStunBindingSuccess, StunTransactionId{});
    forged.AddAddress(kStunXorMappedAddress, kStranger);
    std::vector<uint8_t> bytes;
    PortableHmacSha1 hmac;
    ASSERT_TRUE(forged.Encode(&bytes, hmac, a->agent->LocalPassword(), true));
    net.Inject(b->side, 7, kA1, bytes);
    EXPECT_EQ(b->agent->GetStats().responsesDropped, 1u);
    // Nothing went out but B's own retransmissions to A.
    for (size_t i = sentBefore; i < b->side->sent.size(); ++i) EXPECT_EQ(b->side->sent[i].to, kA1);
    EXPECT_EQ(b->selectedCount, 0);

    // The same check with the right credentials is answered, and its
    // source learned: the forgeries failed for the reasons above.
    const std::vector<uint8_t> authentic = Check(Authentic());
    const size_t before = b->side->sent.size();
    net.Inject(b->side, 7, kStranger, authentic);
    ASSERT_GT(b->side->sent.size(), before);
    EXPECT_EQ(b->side->sent[before].to, kStranger);
    EXPECT_EQ(b->side->sent[before].StunType(), kStunBindingSuccess);
    EXPECT_LE(b->side->sent[before].bytes.size(), authentic.size());
    EXPECT_EQ(b->agent->RemoteCandidates().size(), 2u);
    // and, as RFC 8445 §7.3.1.4 asks, a triggered check goes back there.
    ASSERT_EQ(b->SentTo(kStranger), 2u);
    EXPECT_EQ(b->side->sent.back().StunType(), kStunBindingRequest);
}

// Before A's candidates come, B can check only its own half of USERNAME;
// its password still keeps everybody else out.
class IceAgentEarlyHostileTest : public IceAgentHostileTest {
protected:
    void SetUp() override {
        net.blocked = [](const StunAddress&, const StunAddress&) { return true; };
        Make(Role::kControlling, Role::kControlled);
        a->peer = nullptr;
        a->AddHost(1, kA1, 0);
        b->AddHost(7, kB1, 0);
        net.RunUntil([] { return false; }, 100);
    }
};

TEST_F(IceAgentEarlyHostileTest, BeforeThePeersCandidatesOnlyOurCredentialsCount) {
    const std::string bu = b->agent->LocalUfrag(), au = a->agent->LocalUfrag();
    std::vector<Forgery> cases;
    auto add = [&](const char* what, auto change) { AddForgery(&cases, what, change); };
    add("somebody else's fragment first", [&](CheckForm& f) { f.username = au + ":" + bu; });
    add("our fragment and nothing after the colon", [&](CheckForm& f) { f.username = bu + ":"; });
    add("our fragment without a colon", [&](CheckForm& f) { f.username = bu; });
    add("a longer fragment that starts like ours", [&](CheckForm& f) { f.username = bu + "x:" + au; });
    add("keyed with A's password", [&](CheckForm& f) { f.key = a->agent->LocalPassword(); });
    add("keyed with a guess", [&](CheckForm& f) { f.key = std::string(24, 'x'); });
    add("no MESSAGE-INTEGRITY", [&](CheckForm& f) { f.key.clear(); });
    add("no FINGERPRINT", [&](CheckForm& f) { f.fingerprint = false; });
    for (const Forgery& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t dropped = b->agent->GetStats().requestsDropped;
        net.Inject(b->side, 7, kStranger, Check(c.form));
        EXPECT_EQ(b->agent->GetStats().requestsDropped, dropped + 1);
        EXPECT_EQ(b->SentTo(kStranger), 0u);
    }
    // The authentic one is answered, and nothing more until A's candidates
    // come: B has no password of A's to check with.
    net.Inject(b->side, 7, kStranger, Check(Authentic()));
    EXPECT_EQ(b->SentTo(kStranger), 1u);
    EXPECT_EQ(b->side->sent.back().StunType(), kStunBindingSuccess);
    EXPECT_TRUE(b->agent->RemoteCandidates().empty());
    EXPECT_TRUE(b->agent->Pairs().empty());
}

TEST_F(IceAgentHostileTest, UnknownRequiredAttributesGet420AndRoleConflictsGet487) {
    CheckForm unknown = Authentic();
    unknown.extra = 0x0030;
    const std::vector<uint8_t> request = Check(unknown);
    net.Inject(b->side, 7, kA1, request);
    ASSERT_EQ(b->side->sent.back().StunType(), kStunBindingError);
    StunMessage answer;
    ASSERT_EQ(StunMessage::Parse(b->side->sent.back().bytes.data(), b->side->sent.back().bytes.size(), &answer),
              StunParseResult::kOk);
    StunErrorCode error;
    std::vector<uint16_t> types;
    ASSERT_TRUE(answer.GetErrorCode(&error) && answer.GetUnknownAttributes(&types));
    EXPECT_EQ(error.code, 420);
    EXPECT_EQ(types, std::vector<uint16_t>{0x0030});
    PortableHmacSha1 hmac;
    EXPECT_TRUE(answer.CheckIntegrity(hmac, b->agent->LocalPassword()));
    EXPECT_LE(b->side->sent.back().bytes.size(), request.size());

    // A (controlling) checks B, which claims control with a larger tie-breaker.
    StunTransactionId id{};
    id[0] = 0x99;
    StunMessage conflict(kStunBindingRequest, id);
    conflict.AddString(kStunUsername, a->agent->LocalUfrag() + ":" + b->agent->LocalUfrag());
    conflict.AddUInt32(kStunPriority, 1);
    conflict.AddUInt64(kStunIceControlling, 0);  // A's tie-breaker is larger: A answers 487
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(conflict.Encode(&bytes, hmac, a->agent->LocalPassword(), true));
    net.Inject(a->side, 1, kB1, bytes);
    StunMessage reply;
    ASSERT_EQ(StunMessage::Parse(a->side->sent.back().bytes.data(), a->side->sent.back().bytes.size(), &reply),
              StunParseResult::kOk);
    ASSERT_TRUE(reply.GetErrorCode(&error));
    EXPECT_EQ(error.code, 487);
    EXPECT_EQ(a->agent->GetRole(), Role::kControlling);
    EXPECT_LE(a->side->sent.back().bytes.size(), bytes.size());
}

TEST_F(IceAgentHostileTest, ResponsesCountOnlyFromWhereTheCheckWent) {
    // A's first check to B, and B's answer to it forged from elsewhere.
    const auto check = std::find_if(a->side->sent.begin(), a->side->sent.end(),
                                    [](const p2ptest::SentDatagram& d) { return d.StunType() == kStunBindingRequest; });
    ASSERT_NE(check, a->side->sent.end());
    StunMessage request;
    ASSERT_EQ(StunMessage::Parse(check->bytes.data(), check->bytes.size(), &request), StunParseResult::kOk);
    StunMessage success(kStunBindingSuccess, request.TransactionId());
    success.AddAddress(kStunXorMappedAddress, kA1);
    std::vector<uint8_t> bytes;
    PortableHmacSha1 hmac;
    ASSERT_TRUE(success.Encode(&bytes, hmac, b->agent->LocalPassword(), true));

    net.Inject(a->side, 1, kStranger, bytes);  // wrong source
    net.Inject(a->side, 2, kB1, bytes);        // wrong socket
    std::vector<uint8_t> badKey;
    ASSERT_TRUE(success.Encode(&badKey, hmac, a->agent->LocalPassword(), true));
    net.Inject(a->side, 1, kB1, badKey);  // not keyed with B's password
    EXPECT_EQ(a->agent->GetStats().responsesDropped, 3u);
    EXPECT_EQ(a->agent->Pairs()[0].state, IceAgent::PairState::kInProgress);

    net.Inject(a->side, 1, kB1, bytes);
    EXPECT_EQ(a->agent->Pairs()[0].state, IceAgent::PairState::kSucceeded);
}

// *** Caps and generations ***

Candidate Remote(const IceAgent& peerOf, const StunAddress& address, uint32_t generation = 0) {
    Candidate c;
    c.address = address;
    c.priority = Candidate::ComputePriority(Candidate::Type::kHost, Candidate::Protocol::kUdp, 0);
    c.ufrag = peerOf.LocalUfrag();
    c.password = peerOf.LocalPassword();
    c.generation = generation;
    c.network = "net0";
    return c;
}

TEST_F(IceAgentHostileTest, KeepsTwentyRemoteCandidatesAndOneGeneration) {
    for (uint16_t i = 0; i < 25; ++i)
        EXPECT_EQ(b->agent->AddRemoteCandidate(Remote(*a->agent, Ip(0x0A000000 + i, 3000))), i < 19) << i;
    EXPECT_EQ(b->agent->RemoteCandidates().size(), IceAgent::kMaxRemoteCandidates);
    EXPECT_FALSE(b->agent->AddRemoteCandidate(Remote(*a->agent, kA1)));  // a duplicate

    // A check from a new address is answered, but learns nothing more.
    net.Inject(b->side, 7, kStranger, Check(Authentic()));
    EXPECT_EQ(b->SentTo(kStranger), 1u);
    EXPECT_EQ(b->agent->RemoteCandidates().size(), IceAgent::kMaxRemoteCandidates);

    // Other credentials within the generation are skipped; a newer
    // generation starts over; an older one is skipped.
    Candidate other = Remote(*a->agent, Ip(0x0B000001, 1));
    other.ufrag = "abcdEFGH";
    EXPECT_FALSE(b->agent->AddRemoteCandidate(other));
    other.generation = 1;
    EXPECT_TRUE(b->agent->AddRemoteCandidate(other));
    EXPECT_EQ(b->agent->RemoteCandidates().size(), 1u);
    EXPECT_EQ(b->agent->Pairs().size(), 1u);
    EXPECT_FALSE(b->agent->AddRemoteCandidate(Remote(*a->agent, Ip(0x0B000002, 1), 0)));
}

TEST_F(IceAgentTest, KeepsTheHundredBestPairs) {
    Make(Role::kControlling, Role::kControlled);
    for (int s = 0; s < 6; ++s) a->AddHost(s, Ip(0x0A000001 + s, 1000), s);
    std::vector<uint64_t> all;
    for (uint16_t i = 0; i < 20; ++i) {
        Candidate c = Remote(*b->agent, Ip(0xC6336400 + i, 2000));
        c.priority = 1000 + 37u * i;
        ASSERT_TRUE(a->agent->AddRemoteCandidate(c));
        for (int s = 0; s < 6; ++s)
            all.push_back(Candidate::PairPriority(
                Candidate::ComputePriority(Candidate::Type::kHost, Candidate::Protocol::kUdp, s), c.priority));
    }
    std::sort(all.rbegin(), all.rend());
    const auto pairs = a->agent->Pairs();
    ASSERT_EQ(pairs.size(), IceAgent::kMaxPairs);
    for (size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(pairs[i].priority, all[i]) << i;
}

}  // namespace
}  // namespace p2p
