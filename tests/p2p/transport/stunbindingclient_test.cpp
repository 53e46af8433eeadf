// The STUN server client: an answer, an error, and a server that never
// answers, on a virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "fakeicenetwork.h"
#include "p2p/transport/stunbindingclient.h"

namespace p2p {
namespace {

const StunAddress kServer = StunAddress::Ipv4(0x7F000001, 19302);
const StunAddress kMapped = StunAddress::Ipv4(0xCB007107, 40000);

class StunBindingClientTest : public testing::Test, public has_slots<> {
protected:
    void SetUp() override {
        side = net.AddSide();
        net.Bind(side, 3, StunAddress::Ipv4(0x0A000001, 5000));
        client = std::make_unique<StunBindingClient>(side, &net, side, p2ptest::SeededRandom(5));
        side->onTimer = [this] { client->OnTimer(); };
        client->SignalDone.connect(this, &StunBindingClientTest::OnDone);
        ASSERT_TRUE(client->Start(3, kServer));
        ASSERT_EQ(side->sent.size(), 1u);
        ASSERT_EQ(StunMessage::Parse(side->sent[0].bytes.data(), side->sent[0].bytes.size(), &request),
                  StunParseResult::kOk);
    }
    void OnDone(StunBindingClient* /*c*/) {
        ++done;
        doneAt = net.Milliseconds();
    }
    std::vector<uint8_t> Answer(uint16_t type, bool xor_, int error = 0) {
        StunMessage m(type, request.TransactionId());
        if (type == kStunBindingSuccess) m.AddAddress(xor_ ? kStunXorMappedAddress : kStunMappedAddress, kMapped);
        if (error) m.AddErrorCode(error, "nope");
        std::vector<uint8_t> out;
        EXPECT_TRUE(m.Encode(&out, true));
        return out;
    }
    bool Feed(const StunAddress& from, const std::vector<uint8_t>& bytes, int socketId = 3) {
        return client->OnStunPacket(socketId, from, bytes.data(), bytes.size());
    }

    p2ptest::FakeIceNetwork net;
    p2ptest::FakeSide* side = nullptr;
    std::unique_ptr<StunBindingClient> client;
    StunMessage request;
    int done = 0;
    int64_t doneAt = -1;
};

TEST_F(StunBindingClientTest, SendsABareRequestAndTakesTheMappedAddress) {
    // RFC 5389 §7.1: header and FINGERPRINT, no credentials.
    EXPECT_EQ(side->sent[0].bytes.size(), 28u);
    EXPECT_EQ(side->sent[0].to, kServer);
    EXPECT_TRUE(request.HasFingerprint());
    EXPECT_FALSE(request.HasIntegrity());
    EXPECT_FALSE(request.Has(kStunUsername));

    const std::vector<uint8_t> answer = Answer(kStunBindingSuccess, true);
    EXPECT_FALSE(Feed(StunAddress::Ipv4(0x7F000001, 19303), answer));  // not the server
    EXPECT_FALSE(Feed(kServer, answer, 4));                              // not our socket
    std::vector<uint8_t> otherId = answer;
    StunMessage other(kStunBindingSuccess, StunTransactionId{});
    other.AddAddress(kStunXorMappedAddress, kMapped);
    ASSERT_TRUE(other.Encode(&otherId, true));
    EXPECT_FALSE(Feed(kServer, otherId));
    EXPECT_EQ(client->GetResult(), StunBindingClient::Result::kPending);

    EXPECT_TRUE(Feed(kServer, answer));
    EXPECT_EQ(client->GetResult(), StunBindingClient::Result::kSucceeded);
    EXPECT_EQ(client->MappedAddress(), kMapped);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(Feed(kServer, answer));  // a duplicate goes on to the agent
    net.RunUntil([] { return false; }, 60000);
    EXPECT_EQ(side->sent.size(), 1u);
}

TEST_F(StunBindingClientTest, AnOldServersMappedAddressWillDo) {
    EXPECT_TRUE(Feed(kServer, Answer(kStunBindingSuccess, false)));
    EXPECT_EQ(client->GetResult(), StunBindingClient::Result::kSucceeded);
    EXPECT_EQ(client->MappedAddress(), kMapped);
}

TEST_F(StunBindingClientTest, AnErrorOrARedirectEndsWithoutACandidate) {
    EXPECT_TRUE(Feed(kServer, Answer(kStunBindingError, false, 300)));
    EXPECT_EQ(client->GetResult(), StunBindingClient::Result::kError);
    EXPECT_EQ(client->ErrorCode(), 300);
    EXPECT_EQ(done, 1);
    // A success without any address is no candidate either.
    ASSERT_TRUE(client->Start(3, kServer));
    ASSERT_EQ(StunMessage::Parse(side->sent.back().bytes.data(), side->sent.back().bytes.size(), &request),
              StunParseResult::kOk);
    StunMessage empty(kStunBindingSuccess, request.TransactionId());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(empty.Encode(&bytes, true));
    EXPECT_TRUE(Feed(kServer, bytes));
    EXPECT_EQ(client->GetResult(), StunBindingClient::Result::kError);
    EXPECT_EQ(done, 2);
}

TEST_F(StunBindingClientTest, GivesUpOnASilentServer) {
    net.RunUntil([&] { return done > 0; }, 100000);
    EXPECT_EQ(client->GetResult(), StunBindingClient::Result::kTimedOut);
    EXPECT_EQ(doneAt, 39500);
    std::vector<int64_t> times;
    for (const auto& d : side->sent) times.push_back(d.atMs);
    EXPECT_EQ(times, (std::vector<int64_t>{0, 500, 1500, 3500, 7500, 15500, 31500}));
    EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace p2p
