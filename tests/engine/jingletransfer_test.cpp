// Two CJingleClients, each on its own thread with its own message loop,
// signalling through fake talk services that carry the printed stanzas to
// the other thread; real UDP on loopback with coturn on 127.0.0.1:19302 as
// the STUN server. Files move through the tunnels by CFileStreamPumps.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "p2p/session/sessionconstants.h"
#include "p2p/session/sessionmanager.h"
#include "tests/engine/jinglepeer.h"

namespace {

constexpr wchar_t kAlice[] = L"alice@example.net/dromlet";
constexpr wchar_t kBob[] = L"bob@example.net/dromlet";
constexpr char kBobJid[] = "bob@example.net/dromlet";
constexpr char kAliceJid[] = "alice@example.net/dromlet";
constexpr UINT32 kFileSize = 20 * 1024 * 1024;
constexpr DWORD kDeadline = 120000;

CEngineSettings TestSettings(int timeoutSeconds = p2p::kDefaultSessionTimeoutSeconds) {
    CEngineSettings settings;
    settings.stunServer = "127.0.0.1";
    settings.allowLoopback = true;
    settings.sessionTimeoutSeconds = timeoutSeconds;
    return settings;
}

// How a pump ended, set on its thread and read on the test's.
struct CPumpEnd {
    CPumpEnd() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CPumpEnd() { CloseHandle(event); }
    std::function<void(HRESULT)> Setter() {
        return [this](HRESULT result) {
            error = result;
            SetEvent(event);
        };
    }
    HANDLE event;
    std::atomic<HRESULT> error{-1};
};

class JingleTransferTest : public testing::Test {
protected:
    void SetUp() override {
        source = MakePatternFile(L"dromlet_jingle_source.bin", kFileSize);
        ASSERT_FALSE(source.empty());
        target = source.substr(0, source.size() - 10) + L"target.bin";
        DeleteFileW(target.c_str());
        bob->m_receivePath = target;
    }
    void TearDown() override {
        alice->Stop();
        bob->Stop();
        alice.reset();
        bob.reset();
        DeleteFileW(source.c_str());
        DeleteFileW(target.c_str());
    }
    void StartPeers() {
        alice->ConnectTo(bob.get());
        bob->ConnectTo(alice.get());
        ASSERT_TRUE(alice->Start());
        ASSERT_TRUE(bob->Start());
    }
    // Alice opens a tunnel to Bob and starts sending the file into it.
    void SendFile(const std::string& description, CPumpEnd* end) {
        bool started = false;
        ASSERT_TRUE(alice->Call([&] {
            started = alice->StartSend(p2p::Jid(kBobJid), description, source, kFileSize);
            if (started) alice->m_pSend->m_onDone = end->Setter();
        }));
        ASSERT_TRUE(started);
    }
    std::string Description() const { return "<file title=\"source.bin\" size=\"" + std::to_string(kFileSize) + "\"/>"; }

    std::wstring source, target;
    std::unique_ptr<CJinglePeer> alice = std::make_unique<CJinglePeer>(kAlice, TestSettings());
    std::unique_ptr<CJinglePeer> bob = std::make_unique<CJinglePeer>(kBob, TestSettings());
};

}  // namespace

TEST_F(JingleTransferTest, AcceptedTunnelMovesTheFile) {
    StartPeers();
    CPumpEnd sent, received;
    bob->m_onReceiveStarted = [&](CPeerPump* pump, CStreamWatch*) { pump->m_onDone = received.Setter(); };
    SendFile(Description(), &sent);

    ASSERT_TRUE(WaitEvent(received.event, kDeadline));
    ASSERT_TRUE(WaitEvent(sent.event, kDeadline));
    EXPECT_EQ(S_OK, received.error.load());
    EXPECT_EQ(S_OK, sent.error.load());
    bob->Call([&] {
        EXPECT_EQ(1, bob->m_acceptOffers);
        EXPECT_EQ(1, bob->m_tunnelOffers);
        EXPECT_EQ(p2p::Jid(kAliceJid), bob->m_offerFrom);
        EXPECT_EQ(Description(), bob->m_offerDescription);
    });
    EXPECT_TRUE(SameFileBytes(source, target));
    EXPECT_EQ(1, alice->m_pSendWatch->opens);
    EXPECT_EQ(1, bob->m_pReceiveWatch->opens);
    // Bob's pump ends at the announced size: Alice's close reaches it
    // before that (with 0) or not at all, never with an error.
    const int bobClose = bob->m_pReceiveWatch->closeError;
    EXPECT_TRUE(bobClose == -1 || bobClose == 0) << bobClose;
    // Every session message that either side took was acknowledged.
    size_t bobAcks = 0;
    for (const CFakeTalkService::Sent& s : bob->m_talk.TakeSent()) bobAcks += StanzaKind(s.text) == "[result]";
    EXPECT_GE(bobAcks, 2u);  // the initiate and the candidates at least
}

TEST_F(JingleTransferTest, DeclinedTunnelIsNotAcceptedAndEndsInTheTimeout) {
    alice = std::make_unique<CJinglePeer>(kAlice, TestSettings(2));
    bob->m_accept = false;
    StartPeers();
    CPumpEnd sent;
    SendFile(Description(), &sent);
    ASSERT_TRUE(WaitEvent(sent.event, kDeadline));
    // The item learns the cause that came with the close.
    EXPECT_EQ(HRESULT_FROM_WIN32(p2p::kErrorTimedOut), sent.error.load());
    EXPECT_EQ(p2p::kErrorTimedOut, alice->m_pSendWatch->closeError);
    EXPECT_EQ(0, alice->m_pSendWatch->opens);
    bob->Call([&] {
        EXPECT_EQ(1, bob->m_acceptOffers);
        EXPECT_EQ(0, bob->m_tunnelOffers);
        EXPECT_FALSE(bob->m_pReceive);
    });
    for (const CFakeTalkService::Sent& s : bob->m_talk.TakeSent()) {
        EXPECT_NE("accept", StanzaKind(s.text));
        EXPECT_NE("reject", StanzaKind(s.text));
    }
}

TEST_F(JingleTransferTest, CancelledSendEndsTheReceiverWithAnError) {
    StartPeers();
    CPumpEnd received;
    bob->m_onReceiveStarted = [&](CPeerPump* pump, CStreamWatch* /*watch*/) { pump->m_onDone = received.Setter(); };
    // Once Alice has sent a megabyte, her item goes: its pump closes and
    // deletes the stream.
    std::atomic<bool> cancelled{false};
    CPumpEnd sent;
    bool started = false;
    ASSERT_TRUE(alice->Call([&] {
        started = alice->StartSend(p2p::Jid(kBobJid), Description(), source, kFileSize);
        if (!started) return;
        alice->m_pSend->m_onDone = sent.Setter();
        alice->m_pSendWatch->m_onEvent = [&](int /*events*/) {
            if (!alice->m_pSend || alice->m_pSend->done() < (1u << 20) || cancelled.exchange(true)) return;
            // The item's Cancel: the pump stops at once (a fast path would
            // otherwise carry the rest of the file before a posted delete
            // runs) and goes with its stream right after.
            alice->m_pSend->Close();
            alice->Post([&] { alice->m_pSend.reset(); });
        };
    }));
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitEvent(received.event, kDeadline));
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(FAILED(received.error.load()));
    UINT32 done = 0;
    bob->Call([&] { done = bob->m_pReceive->done(); });
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, kFileSize);
    EXPECT_EQ(-1, sent.error);  // a deleted pump tells nobody
    // The reader learns of the end either from SE_CLOSE or from a read that
    // answers the end of the stream, depending on when the terminate
    // arrives; never from two closes.
    int closes = 0;
    bob->Call([&] { closes = bob->m_pReceiveWatch->closes; });
    EXPECT_LE(closes, 1);
}

TEST_F(JingleTransferTest, PeerThatNeverAnswersEndsInTheSessionTimeout) {
    alice = std::make_unique<CJinglePeer>(kAlice, TestSettings(2));
    alice->m_deliverOut = false;
    StartPeers();
    CPumpEnd sent;
    SendFile(Description(), &sent);
    ASSERT_TRUE(WaitEvent(sent.event, kDeadline));
    // The item learns the cause that came with the close.
    EXPECT_EQ(HRESULT_FROM_WIN32(p2p::kErrorTimedOut), sent.error.load());
    EXPECT_EQ(p2p::kErrorTimedOut, alice->m_pSendWatch->closeError);
    EXPECT_EQ(0, alice->m_pSendWatch->opens);
    EXPECT_EQ(0, bob->m_delivered);
    alice->Call([&] {
        // The ended session leaves once the queue has run.
        EXPECT_LE(alice->client()->session_manager()->session_count(), 1u);
    });
}

// Alice opens the tunnel and then writes nothing, but her stream keeps the
// path alive: Bob's transfer ends in the stall time-out, checked on his
// engine's thread, instead of staying in progress.
TEST_F(JingleTransferTest, QuietSenderEndsTheReceiveInTheStallTimeout) {
    StartPeers();
    CPumpEnd received;
    bob->m_onReceiveStarted = [&](CPeerPump* pump, CStreamWatch*) {
        pump->SetStallTimeout(1000);
        pump->m_onDone = received.Setter();
    };
    std::unique_ptr<p2p::StreamInterface> quiet;
    ASSERT_TRUE(alice->Call([&] { quiet.reset(alice->client()->CreateTunnel(p2p::Jid(kBobJid), Description())); }));
    ASSERT_TRUE(quiet);
    ASSERT_TRUE(WaitEvent(received.event, 20000));
    EXPECT_EQ(DROMLET_E_TRANSFER_STALLED, received.error.load());
    bob->Call([&] {
        EXPECT_EQ(1, bob->m_pReceiveWatch->opens);
        EXPECT_EQ(0u, bob->m_pReceive->done());
    });
    alice->Call([&] { quiet.reset(); });
}
