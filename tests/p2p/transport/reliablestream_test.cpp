#include "p2p/transport/reliablestream.h"
#include "tests/p2p/transport/virtualpipe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

using p2p::ReliableStream;
using p2ptest::LinkConfig;
using p2ptest::VirtualNet;

namespace {

const uint32_t kConvA = 0x1A2B3C4D;
const uint32_t kConvB = 0x5E6F7081;

uint8_t PatternByte(uint64_t i) { return uint8_t((i * 2654435761u) >> 13); }

// Two streams on a virtual pipe, with a writer on side 0 that sends `total`
// bytes of a known pattern in 16 KB chunks and a reader on side 1 that
// checks every byte, the way the file pump drives a tunnel.
class StreamPair {
public:
    explicit StreamPair(uint32_t seed, size_t segmentSize = 1200) : net(seed) {
        for (int side = 0; side < 2; ++side) {
            uint32_t local = side == 0 ? kConvA : kConvB;
            uint32_t remote = side == 0 ? kConvB : kConvA;
            streams[side] = std::make_unique<ReliableStream>(&net.End(side), &net, &net.End(side), local, remote);
            ReliableStream* s = streams[side].get();
            s->SetSegmentSize(segmentSize);
            s->SetInitialSequence(net.Random());
            net.End(side).onPacket = [s](const uint8_t* d, size_t n) { s->OnPacket(d, n); };
            net.End(side).onTimer = [s] { s->OnTimer(); };
            s->SetTerminatedHandler([this, side](int error) {
                terminated[side] = true;
                terminateError[side] = error;
            });
        }
        streams[0]->SetEventHandler([this](p2p::StreamInterface*, int events, int error) { OnWriter(events, error); });
        streams[1]->SetEventHandler([this](p2p::StreamInterface*, int events, int error) { OnReader(events, error); });
    }

    void Start() {
        streams[0]->Start();
        streams[1]->Start();
    }

    bool Transfer(uint64_t bytes, int64_t deadlineMs) {
        total = bytes;
        Start();
        return net.RunUntil([this] { return terminated[0] && terminated[1]; }, deadlineMs);
    }

    void OnWriter(int events, int error) {
        writerEvents |= events;
        if (events & p2p::SE_CLOSE)
            writerCloseError = error;
        if (!(events & p2p::SE_WRITE) || writerClosed)
            return;
        uint8_t chunk[16384];
        while (written < total) {
            size_t n = size_t(std::min<uint64_t>(sizeof(chunk), total - written));
            for (size_t i = 0; i < n; ++i)
                chunk[i] = PatternByte(written + i);
            size_t done = 0;
            p2p::StreamResult r = streams[0]->Write(chunk, n, &done, nullptr);
            if (r == p2p::SR_BLOCK)
                return;
            ASSERT_EQ(p2p::SR_SUCCESS, r);
            written += done;
        }
        if (closeWhenDone) {
            writerClosed = true;
            streams[0]->Close();
        }
    }

    void OnReader(int events, int error) {
        readerEvents |= events;
        if (events & p2p::SE_READ) {
            uint8_t chunk[16384];
            for (;;) {
                size_t n = 0;
                int err = -1;
                p2p::StreamResult r = streams[1]->Read(chunk, sizeof(chunk), &n, &err);
                if (r == p2p::SR_BLOCK)
                    break;
                if (r == p2p::SR_EOS) {
                    sawEos = true;
                    break;
                }
                if (r != p2p::SR_SUCCESS) {
                    readError = err;
                    break;
                }
                for (size_t i = 0; i < n; ++i)
                    if (chunk[i] != PatternByte(received + i))
                        ++corrupt;
                received += n;
            }
        }
        if (events & p2p::SE_CLOSE) {
            readerClosed = true;
            readerCloseError = error;
            bytesAtClose = received;
        }
    }

    VirtualNet net;
    std::unique_ptr<ReliableStream> streams[2];
    bool terminated[2] = {false, false};
    int terminateError[2] = {-1, -1};
    uint64_t total = 0, written = 0, received = 0, corrupt = 0, bytesAtClose = 0;
    bool closeWhenDone = true, writerClosed = false, readerClosed = false, sawEos = false;
    int writerEvents = 0, readerEvents = 0;
    int writerCloseError = -1, readerCloseError = -1, readError = 0;
};

LinkConfig Impaired(double loss) {
    LinkConfig link;
    link.loss = loss;
    link.reorder = 0.10;
    link.duplicate = 0.05;
    return link;
}

struct LossCase {
    const char* name;
    double loss;
    bool impaired;
};

int64_t TransferTime(const LossCase& c, uint32_t seed, ReliableStream::Stats* stats) {
    const uint64_t kBytes = 10 * 1024 * 1024;
    StreamPair pair(seed);
    if (c.impaired) {
        pair.net.Link(0) = Impaired(c.loss);
        pair.net.Link(1) = Impaired(c.loss);
    }
    EXPECT_TRUE(pair.Transfer(kBytes, 600000)) << c.name;
    EXPECT_EQ(kBytes, pair.received) << c.name;
    EXPECT_EQ(0u, pair.corrupt) << c.name;
    EXPECT_TRUE(pair.readerClosed) << c.name;
    EXPECT_EQ(0, pair.readerCloseError) << c.name;
    EXPECT_EQ(kBytes, pair.bytesAtClose) << c.name;
    EXPECT_EQ(0, pair.terminateError[0]) << c.name;
    EXPECT_EQ(0, pair.terminateError[1]) << c.name;
    *stats = pair.streams[0]->GetStats();
    return pair.net.Milliseconds();
}

}  // namespace

// 10 MB, exact, under random loss on data and acknowledgements alike, with
// reordering and duplication; a graceful close ends each run.
TEST(ReliableStreamTest, DeliversTenMegabytesUnderLoss) {
    const LossCase cases[] = {
        {"clean pipe", 0, false},
        {"0% loss", 0, true},
        {"5% loss", 0.05, true},
        {"20% loss", 0.20, true},
    };
    int64_t times[4];
    for (int i = 0; i < 4; ++i) {
        ReliableStream::Stats stats;
        times[i] = TransferTime(cases[i], 7 + i, &stats);
        std::printf("  %-10s %6lld virtual ms, %llu segments, %llu retransmitted, %llu time-outs\n", cases[i].name,
                    (long long)times[i], (unsigned long long)stats.segments_sent,
                    (unsigned long long)stats.retransmissions, (unsigned long long)stats.timeouts);
    }
    EXPECT_LE(times[2], 3 * times[0]);
}
