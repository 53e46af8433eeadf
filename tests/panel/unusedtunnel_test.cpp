// What the panel does with an accepted tunnel that no received item takes
// (a text read from a tunnel description, a file that cannot be made):
// it closes and deletes the stream at once. This checks, with two real
// engines on their own threads and coturn as the STUN server, that the
// sender's transfer then ends in an error rather than as finished or only
// at the session time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "tests/engine/jinglepeer.h"

namespace {

constexpr UINT32 kFileSize = 4 * 1024 * 1024;
constexpr DWORD kDeadline = 25000;  // inside the 30 s session time-out

CEngineSettings LoopbackSettings() {
    CEngineSettings settings;
    settings.stunServer = "127.0.0.1";
    settings.allowLoopback = true;
    return settings;
}

}  // namespace

TEST(UnusedTunnel, ClosedAndDeletedAtOnceItEndsTheSendersTransferInAnError) {
    const std::wstring source = MakePatternFile(L"dromlet_unused_tunnel.bin", kFileSize);
    ASSERT_FALSE(source.empty());
    auto alice = std::make_unique<CJinglePeer>(L"alice@example.net/dromlet", LoopbackSettings());
    auto bob = std::make_unique<CJinglePeer>(L"bob@example.net/dromlet", LoopbackSettings());
    // A receiving file that cannot be made: Bob's side closes and deletes
    // the stream within OnTunnelOffer, as the panel does.
    bob->m_receivePath = L"Z:\\nonexistent-folder-of-dromlet\\x\\target.bin";
    alice->ConnectTo(bob.get());
    bob->ConnectTo(alice.get());
    ASSERT_TRUE(alice->Start());
    ASSERT_TRUE(bob->Start());

    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HRESULT> result{S_OK};
    bool started = false;
    ASSERT_TRUE(alice->Call([&] {
        started = alice->StartSend(p2p::Jid("bob@example.net/dromlet"),
                                   "<file title=\"a.bin\" size=\"" + std::to_string(kFileSize) + "\"/>", source,
                                   kFileSize);
        if (started) {
            alice->m_pSend->m_onDone = [&](HRESULT hr) {
                result = hr;
                SetEvent(ended);
            };
        }
    }));
    ASSERT_TRUE(started);
    EXPECT_TRUE(WaitEvent(ended, kDeadline));
    EXPECT_TRUE(FAILED(result.load())) << std::hex << result.load();
    int offers = 0;
    bob->Call([&] { offers = bob->m_tunnelOffers; });
    EXPECT_EQ(1, offers);

    alice->Stop();
    bob->Stop();
    CloseHandle(ended);
    DeleteFileW(source.c_str());
}
