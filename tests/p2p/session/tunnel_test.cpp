// Tunnels end to end: two sides on the fake signalling and transport.
#include "tests/p2p/session/sessionfixture.h"

#include "p2p/session/sessionconstants.h"

using namespace p2p;

namespace {

std::string Bytes(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
}

}  // namespace

TEST_F(SessionTest, TunnelCarriesBytesBothWaysAndClosesGracefully) {
    const std::string description = "<file xmlns=\"urn:x\" name=\"a &amp; b.txt\" size=\"100000\"/>";
    OpenTunnel(description);

    ASSERT_EQ(1u, bob->offers.size());
    EXPECT_EQ(kAlice, bob->offers[0].from.Str());
    EXPECT_EQ(description, bob->offers[0].description);
    // A pump waiting for SE_WRITE starts on the open.
    EXPECT_EQ(SE_OPEN | SE_READ | SE_WRITE, outgoing->openEvents);
    EXPECT_EQ(SE_OPEN | SE_READ | SE_WRITE, bob->accepted->openEvents);

    outgoing->toSend = Bytes(100000, 'a');
    outgoing->closeWhenSent = true;
    bob->accepted->toSend = Bytes(30000, 'z');
    bob->accepted->closeWhenSent = true;
    outgoing->Pump();
    bob->accepted->Pump();
    ASSERT_TRUE(RunUntil([&] { return outgoing->closes && bob->accepted->closes; }));

    EXPECT_EQ(Bytes(30000, 'z'), outgoing->received);
    EXPECT_EQ(Bytes(100000, 'a'), bob->accepted->received);
    EXPECT_EQ(0, outgoing->closeError);
    EXPECT_EQ(0, bob->accepted->closeError);
    // Both sessions end once the streams have, and go away.
    ASSERT_TRUE(RunUntil([&] { return !alice->manager->session_count() && !bob->manager->session_count(); }));
    // Each end heard of the end once; the session's own end adds nothing.
    EXPECT_EQ(1, outgoing->closes);
    EXPECT_EQ(1, bob->accepted->closes);
}

TEST_F(SessionTest, ClosedStreamDeletedByItsHolderStillDelivers) {
    OpenTunnel();
    outgoing->toSend = Bytes(5000, 'q');
    outgoing->deleteWhenSent = true;
    bob->accepted->closeWhenSent = false;
    outgoing->Pump();
    EXPECT_FALSE(outgoing->stream());
    ASSERT_TRUE(RunUntil([&] { return bob->accepted->closes > 0; }));
    EXPECT_EQ(0, bob->accepted->closeError);
    EXPECT_EQ(Bytes(5000, 'q'), bob->accepted->received);
    // Bob closes his end too; both sessions finish.
    bob->accepted->stream()->Close();
    ASSERT_TRUE(RunUntil([&] { return !alice->manager->session_count() && !bob->manager->session_count(); }));
}

TEST_F(SessionTest, DeclinedTunnelEndsTheSenderWithRefused) {
    bob->answer = Side::kDecline;
    StreamInterface* stream = alice->client->CreateTunnel(Jid(kBob), "<x/>");
    ASSERT_TRUE(stream);
    outgoing = std::make_unique<StreamDriver>(stream);
    ASSERT_TRUE(RunUntil([&] { return outgoing->closes > 0; }));
    EXPECT_EQ(kErrorRefused, outgoing->closeError);
    EXPECT_EQ(0, outgoing->opens);
    EXPECT_EQ(1u, bob->SentOfType("reject").size());
    // A declining side never told the peer where it can be reached.
    EXPECT_TRUE(bob->SentOfType("candidates").empty());
    RunReady();
    EXPECT_EQ(0u, alice->manager->session_count());
    EXPECT_EQ(0u, bob->manager->session_count());
    size_t read = 0;
    char c;
    int error = 0;
    EXPECT_EQ(SR_ERROR, stream->Read(&c, 1, &read, &error));
    EXPECT_EQ(kErrorRefused, error);
}

TEST_F(SessionTest, CancelInTheMiddleEndsThePeerWithAnError) {
    OpenTunnel();
    outgoing->toSend = Bytes(50000, 'c');
    outgoing->Pump();
    ASSERT_TRUE(RunUntil([&] { return bob->accepted->received.size() >= 20000; }));
    // The sender's item goes away mid-transfer: its stream is deleted unclosed.
    outgoing->Release();
    ASSERT_TRUE(RunUntil([&] { return bob->accepted->closes > 0; }));
    EXPECT_NE(0, bob->accepted->closeError);
    EXPECT_LT(bob->accepted->received.size(), 50000u);
    ASSERT_TRUE(RunUntil([&] { return !alice->manager->session_count() && !bob->manager->session_count(); }));
    EXPECT_EQ(1u, alice->SentOfType("terminate").size());
}

TEST_F(SessionTest, CloseBeforeOpenCancelsTheOffer) {
    StreamInterface* stream = alice->client->CreateTunnel(Jid(kBob), "<x/>");
    ASSERT_TRUE(stream);
    outgoing = std::make_unique<StreamDriver>(stream);
    ASSERT_TRUE(RunUntil([&] { return bob->accepted != nullptr; }));
    stream->Close();
    EXPECT_EQ(SS_CLOSED, stream->GetState());
    ASSERT_TRUE(RunUntil([&] { return bob->accepted->closes > 0; }));
    EXPECT_EQ(kErrorReset, bob->accepted->closeError);
    EXPECT_EQ(0, outgoing->closes);  // the holder that closed hears nothing more
}

TEST_F(SessionTest, PeerThatNeverAnswersEndsInTheSessionTimeout) {
    alice->manager->set_session_timeout(5);
    alice->deliverToPeer = false;
    const int64_t start = clock.now;
    StreamInterface* stream = alice->client->CreateTunnel(Jid(kBob), "<x/>");
    ASSERT_TRUE(stream);
    outgoing = std::make_unique<StreamDriver>(stream);
    ASSERT_TRUE(RunUntil([&] { return outgoing->closes > 0; }));
    EXPECT_EQ(kErrorTimedOut, outgoing->closeError);
    EXPECT_EQ(start + 5000, clock.now);
    const std::vector<std::string> terminates = alice->SentOfType("terminate");
    ASSERT_EQ(1u, terminates.size());
    EXPECT_NE(std::string::npos, terminates[0].find("timeout"));
    RunReady();
    EXPECT_EQ(0u, alice->manager->session_count());
    int error = 0;
    EXPECT_EQ(SR_ERROR, stream->Write("x", 1, nullptr, &error));
    EXPECT_EQ(kErrorTimedOut, error);
}

TEST_F(SessionTest, UnansweredOfferTimesOutOnBothSides) {
    bob->answer = Side::kIgnore;
    bob->manager->set_session_timeout(3);
    alice->manager->set_session_timeout(10);
    StreamInterface* stream = alice->client->CreateTunnel(Jid(kBob), "<x/>");
    outgoing = std::make_unique<StreamDriver>(stream);
    ASSERT_TRUE(RunUntil([&] { return outgoing->closes > 0; }));
    // Bob's side gave up first and told Alice.
    EXPECT_EQ(kErrorReset, outgoing->closeError);
    EXPECT_EQ(1u, bob->SentOfType("terminate").size());
    EXPECT_TRUE(bob->SentOfType("candidates").empty());
    RunReady();
    EXPECT_EQ(0u, bob->manager->session_count());
    EXPECT_EQ(0u, alice->manager->session_count());
}

TEST_F(SessionTest, StreamStaysSafeAfterItsEngineIsDeleted) {
    OpenTunnel();
    StreamInterface* stream = outgoing->stream();
    alice.reset();  // the engine goes while its stream is held
    EXPECT_EQ(SS_CLOSED, stream->GetState());
    char c = 0;
    int error = 0;
    EXPECT_EQ(SR_ERROR, stream->Read(&c, 1, nullptr, &error));
    EXPECT_EQ(kErrorAborted, error);
    EXPECT_EQ(SR_ERROR, stream->Write("x", 1, nullptr, &error));
    stream->Close();
    RunUntil([&] { return bob->accepted->closes > 0; });
    EXPECT_EQ(0, outgoing->closes);
    // The peer was told at once.
    EXPECT_EQ(kErrorReset, bob->accepted->closeError);
    outgoing.reset();
}

TEST_F(SessionTest, NoTunnelForABadAddressOrDescriptionOrWithoutTransport) {
    EXPECT_FALSE(alice->client->CreateTunnel(Jid(), "<x/>"));
    EXPECT_FALSE(alice->client->CreateTunnel(Jid(kBob), std::string(kMaxDescriptionText + 1, 'x')));
    network.refuseChannels = true;
    EXPECT_FALSE(alice->client->CreateTunnel(Jid(kBob), "<x/>"));
    RunReady();
    EXPECT_EQ(0u, alice->manager->session_count());
    EXPECT_TRUE(alice->sent.empty());
}

TEST_F(SessionTest, ManagerWithoutAThreadMakesNoTunnel) {
    ThreadManager::SetCurrent(nullptr);
    SessionManager manager(&alice->factory);
    TunnelSessionClient client(Jid(), &manager);
    ThreadManager::SetCurrent(&thread);
    EXPECT_FALSE(client.CreateTunnel(Jid(kBob), "<x/>"));
}

TEST_F(SessionTest, CandidatesWaitUntilSignallingIsReady) {
    alice->manager->SignalRequestSignaling.disconnect(alice->manager.get());
    int requests = 0;
    struct Counter : has_slots<> {
        int* count;
        void On() { ++*count; }
    } counter;
    counter.count = &requests;
    alice->manager->SignalRequestSignaling.connect(&counter, &Counter::On);
    StreamInterface* stream = alice->client->CreateTunnel(Jid(kBob), "<x/>");
    outgoing = std::make_unique<StreamDriver>(stream);
    RunReady();
    EXPECT_EQ(1, requests);
    EXPECT_TRUE(alice->SentOfType("candidates").empty());
    EXPECT_EQ(0, outgoing->opens);
    alice->manager->OnSignalingReady();
    EXPECT_EQ(1u, alice->SentOfType("candidates").size());
    ASSERT_TRUE(RunUntil([&] { return outgoing->opens > 0; }));
}

TEST_F(SessionTest, TransportFailureEndsTheStream) {
    OpenTunnel();
    ASSERT_EQ(2u, network.channels.size());
    network.channels[0]->Fail(kErrorUnreachable);
    ASSERT_TRUE(RunUntil([&] { return outgoing->closes && bob->accepted->closes; }));
    EXPECT_NE(0, outgoing->closeError);
    EXPECT_NE(0, bob->accepted->closeError);
}
