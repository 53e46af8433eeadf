// A transfer beside a stranger's flood: 32 MB through the reliable stream
// between two channels on loopback (segments sized to the path MTU, one
// thread driven by window messages as in the product), once clean and once
// while other sockets send garbage at the receiver's port, in turns, in one
// run. The flood starts once the path is selected, as a stranger who learnt
// the port would.
//
//   floodbench [datagrams per second] [runs]     (default 10000, 3)
//
// One flooding thread sends at most 5,000 a second (a Wine sendto costs
// 55-75 us, more on a busy machine), so higher rates use several; each line
// tells the rate reached. The aim: the flooded rate at least half the clean
// one.
#include "bench/benchloop.h"
#include "bench/channelpair.h"
#include "engine/win32msgsocketserver.h"
#include "p2p/base/thread.h"
#include "tests/p2p/channel/datagramflooder.h"

#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint64_t kBytes = 32ull * 1024 * 1024;
constexpr double kTimeoutSeconds = 120;
constexpr uint32_t kPerFlooder = 5000;

struct CResult {
    bool connected = false;
    CChannelPair::Transfer transfer;
    p2p::P2PTransportChannel::Stats receiverStats;
    uint64_t flooded = 0;
    double floodSeconds = 0;
};

CResult RunOnce(p2p::NetworkManager* networks, uint32_t perSecond) {
    CResult result;
    CChannelPair pair(networks, p2p::SocketAddress("127.0.0.1", 19302), 0);
    if (pair.Connect() < 0 || pair.ReceiverAddress().port() == 0) return result;
    result.connected = true;
    // Forged segments carry the stream's real ids (1 and 2, see CChannelPair).
    const uint8_t ids[8] = {0, 0, 0, 2, 0, 0, 0, 1};
    std::vector<std::unique_ptr<CDatagramFlooder>> flooders;
    const uint32_t threads = (perSecond + kPerFlooder - 1) / kPerFlooder;
    for (uint32_t i = 0; i < threads; ++i) {
        flooders.push_back(std::make_unique<CDatagramFlooder>(pair.ReceiverAddress(), ids, perSecond / threads));
        flooders.back()->Start();
    }
    const double start = Seconds();
    result.transfer = pair.Run(kBytes, kTimeoutSeconds);
    for (auto& flooder : flooders) {
        flooder->Stop();
        result.flooded += flooder->Sent();
    }
    result.floodSeconds = Seconds() - start;
    result.receiverStats = pair.receiver()->GetStats();
    return result;
}

void Print(const char* name, const CResult& r) {
    if (!r.connected) {
        std::printf("  %-6s no writable path\n", name);
        return;
    }
    const auto& t = r.transfer;
    if (t.rate > 0)
        std::printf("  %-6s %7.1f MB/s", name, t.rate);
    else
        std::printf("  %-6s  failed: %.1f of 32 MB in %.0f s", name, t.received / 1048576.0, kTimeoutSeconds);
    std::printf("  (%llu segments sent, %llu retransmitted, %llu time-outs; receiver read %llu datagrams, dropped %llu",
                (unsigned long long)t.senderStats.segments_sent, (unsigned long long)t.senderStats.retransmissions,
                (unsigned long long)t.senderStats.timeouts, (unsigned long long)r.receiverStats.datagramsReceived,
                (unsigned long long)r.receiverStats.dropped);
    if (r.flooded)
        std::printf("; flood %llu datagrams, %.0f/s", (unsigned long long)r.flooded,
                    r.floodSeconds > 0 ? r.flooded / r.floodSeconds : 0.0);
    std::printf(")\n");
}

// The library thread of the benchmark, on this thread's window messages.
struct CLoop {
    CLoop() : server(&thread), thread(&server) { p2p::ThreadManager::SetCurrent(&thread); }
    ~CLoop() { p2p::ThreadManager::SetCurrent(nullptr); }
    Win32MsgSocketServer server;
    p2p::Thread thread;
};

}  // namespace

int main(int argc, char** argv) {
    const uint32_t perSecond = argc > 1 ? static_cast<uint32_t>(std::max(1, std::atoi(argv[1]))) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    {
        CLoop loop;
        p2p::NetworkManager networks;
        networks.set_allow_loopback(true);
        std::printf("32 MB a run, flood of %u datagrams/s at the receiver's port, %d runs\n", perSecond, runs);
        std::vector<double> ratios;
        for (int run = 1; run <= runs; ++run) {
            std::printf("run %d\n", run);
            const CResult clean = RunOnce(&networks, 0);
            Print("clean", clean);
            const CResult flooded = RunOnce(&networks, perSecond);
            Print("flood", flooded);
            if (clean.transfer.rate > 0) ratios.push_back(flooded.transfer.rate / clean.transfer.rate);
            std::fflush(stdout);
        }
        std::sort(ratios.begin(), ratios.end());
        if (!ratios.empty())
            std::printf("flooded/clean: median %.2f, range %.2f-%.2f (aim 0.5)\n", ratios[ratios.size() / 2],
                        ratios.front(), ratios.back());
    }
    WSACleanup();
    return 0;
}
