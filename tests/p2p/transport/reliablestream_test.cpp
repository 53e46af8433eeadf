#include "p2p/transport/reliablestream.h"
#include "p2p/transport/rtoestimator.h"
#include "p2p/transport/segment.h"
#include "tests/p2p/transport/virtualpipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using p2p::ReliableStream;
using p2ptest::LinkConfig;
using p2ptest::VirtualNet;

namespace {

const uint32_t kConvA = 0x1A2B3C4D;
const uint32_t kConvB = 0x5E6F7081;

uint8_t PatternByte(uint64_t i) { return uint8_t((i * 2654435761u) >> 13); }

// Hands a stream's events to a function, as a receiver of its signal.
class EventTap : public p2p::has_slots<> {
public:
    using Handler = std::function<void(p2p::StreamInterface*, int, int)>;
    void Attach(p2p::StreamInterface* stream, Handler handler) {
        m_handler = std::move(handler);
        stream->SignalEvent.disconnect(this);
        stream->SignalEvent.connect(this, &EventTap::OnEvent);
    }

private:
    void OnEvent(p2p::StreamInterface* stream, int events, int error) { m_handler(stream, events, error); }
    Handler m_handler;
};

// Two streams on a virtual pipe, with a writer on side 0 that sends `total`
// bytes of a known pattern in 16 KB chunks and a reader on side 1 that
// checks every byte, the way the file pump drives a tunnel.
// Side 0 may send and read its clock through others than the pipe's.
class StreamPair {
public:
    explicit StreamPair(uint32_t seed, size_t segmentSize = 1200, p2p::StreamPacketSender* sender0 = nullptr,
                        p2p::StreamClock* clock0 = nullptr)
        : net(seed) {
        for (int side = 0; side < 2; ++side) {
            uint32_t local = side == 0 ? kConvA : kConvB;
            uint32_t remote = side == 0 ? kConvB : kConvA;
            p2p::StreamPacketSender* sender = side == 0 && sender0 ? sender0 : &net.End(side);
            p2p::StreamClock* clock = side == 0 && clock0 ? clock0 : &net;
            streams[side] = std::make_unique<ReliableStream>(sender, clock, &net.End(side), local, remote);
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
        taps[0].Attach(streams[0].get(), [this](p2p::StreamInterface*, int events, int error) { OnWriter(events, error); });
        taps[1].Attach(streams[1].get(), [this](p2p::StreamInterface*, int events, int error) { OnReader(events, error); });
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
        if (events & p2p::SE_CLOSE) {
            readerClosed = true;
            readerCloseError = error;
            bytesAtClose = received;
        }
        // Like the file pump: a close is read too, to find the end of stream.
        if ((events & (p2p::SE_READ | p2p::SE_CLOSE)) && !readerPaused) {
            uint8_t chunk[16384];
            for (;;) {
                size_t n = 0;
                int err = -1;
                p2p::StreamResult r = streams[1]->Read(chunk, sizeof(chunk), &n, &err);
                if (r == p2p::SR_BLOCK)
                    break;
                if (r == p2p::SR_EOS) {
                    sawEos = true;
                    eosAfterClose = readerClosed;
                    if (closeOnEos)
                        streams[1]->Close();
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
    }

    VirtualNet net;
    EventTap taps[2];  // before the streams, so they go after them
    std::unique_ptr<ReliableStream> streams[2];
    bool terminated[2] = {false, false};
    int terminateError[2] = {-1, -1};
    uint64_t total = 0, written = 0, received = 0, corrupt = 0, bytesAtClose = 0;
    bool readerPaused = false, closeWhenDone = true, writerClosed = false, readerClosed = false, sawEos = false;
    bool closeOnEos = false, eosAfterClose = false;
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

TEST(ReliableStreamTest, OpensWhenBothStartAtOnceOrOneLate) {
    for (int64_t lateMs : {0, 2500}) {
        StreamPair pair(3);
        pair.total = 100000;
        pair.streams[0]->Start();
        pair.net.RunUntil([] { return false; }, lateMs);
        pair.streams[1]->Start();
        ASSERT_TRUE(pair.net.RunUntil([&] { return pair.terminated[0] && pair.terminated[1]; }, 60000)) << lateMs;
        EXPECT_TRUE(pair.writerEvents & p2p::SE_OPEN);
        EXPECT_TRUE(pair.readerEvents & p2p::SE_OPEN);
        EXPECT_EQ(100000u, pair.received);
        EXPECT_EQ(0u, pair.corrupt);
        // The late side's SYN is answered at once, not after a back-off.
        EXPECT_LT(pair.net.Milliseconds() - lateMs, 3000) << lateMs;
    }
}

TEST(ReliableStreamTest, AbortIsSeenAsAnErrorByThePeer) {
    StreamPair pair(4);
    pair.closeWhenDone = false;
    pair.total = 50000000;  // more than will move
    pair.Start();
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.received > 200000; }, 60000));
    pair.streams[0]->Abort();
    EXPECT_TRUE(pair.terminated[0]);
    EXPECT_EQ(p2p::kErrorAborted, pair.terminateError[0]);
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.readerClosed; }, 60000));
    EXPECT_EQ(p2p::kErrorReset, pair.readerCloseError);
    EXPECT_EQ(p2p::SS_CLOSED, pair.streams[1]->GetState());
    uint8_t byte;
    int error = 0;
    EXPECT_EQ(p2p::SR_ERROR, pair.streams[1]->Read(&byte, 1, nullptr, &error));
    EXPECT_EQ(p2p::kErrorReset, error);
    EXPECT_EQ(p2p::SR_ERROR, pair.streams[0]->Write(&byte, 1, nullptr, &error));
}

TEST(ReliableStreamTest, GracefulCloseDeliversEverythingThenCloseZero) {
    StreamPair pair(5);
    pair.net.Link(0) = Impaired(0.05);
    pair.net.Link(1) = Impaired(0.05);
    ASSERT_TRUE(pair.Transfer(1000001, 60000));
    EXPECT_EQ(1000001u, pair.bytesAtClose);
    EXPECT_EQ(0, pair.readerCloseError);
    EXPECT_TRUE(pair.sawEos || pair.readerClosed);
    EXPECT_EQ(0, pair.terminateError[0]);
    EXPECT_EQ(0, pair.terminateError[1]);
    // Nothing asks for a wake-up after the end.
    size_t fires = pair.net.End(0).timerFires + pair.net.End(1).timerFires;
    pair.net.RunUntil([] { return false; }, pair.net.Milliseconds() + 600000);
    EXPECT_EQ(fires, pair.net.End(0).timerFires + pair.net.End(1).timerFires);
}

// The file pump closes its stream as soon as Read answers end of stream;
// it must have seen SE_CLOSE with 0 by then, also when the FIN came with
// the last data.
TEST(ReliableStreamTest, ReaderThatClosesAtTheEndHasSeenCloseZeroFirst) {
    for (double loss : {0.0, 0.05}) {
        SCOPED_TRACE(loss);
        StreamPair pair(6);
        pair.net.Link(0) = Impaired(loss);
        pair.net.Link(1) = Impaired(loss);
        pair.closeOnEos = true;
        ASSERT_TRUE(pair.Transfer(300001, 60000));
        EXPECT_EQ(300001u, pair.received);
        EXPECT_TRUE(pair.readerClosed);
        EXPECT_EQ(0, pair.readerCloseError);
        EXPECT_TRUE(pair.sawEos);
        EXPECT_TRUE(pair.eosAfterClose);
        EXPECT_EQ(0, pair.terminateError[0]);
        EXPECT_EQ(0, pair.terminateError[1]);
    }
}

namespace {

// Builds a segment from `from`'s point of view with the given fields.
std::vector<uint8_t> Forge(uint32_t receiverConv, uint32_t senderConv, uint8_t flags, uint32_t seq, uint32_t ack,
                           size_t payload) {
    p2p::Segment seg;
    seg.flags = flags;
    seg.receiver_conv = receiverConv;
    seg.sender_conv = senderConv;
    seg.seq = seq;
    seg.ack = ack;
    seg.window = 1 << 20;
    std::vector<uint8_t> out(seg.HeaderSize() + payload, 0xEE);
    p2p::WriteSegmentHeader(seg, out.data());
    return out;
}

}  // namespace

// Nothing sent without the conversation ids, or outside the window, may
// change a byte of the stream or end it.
TEST(ReliableStreamTest, ForgedSegmentsChangeNothing) {
    StreamPair pair(6);
    const uint32_t kIss0 = 0x10000000, kIss1 = 0x20000000;
    pair.streams[0]->SetInitialSequence(kIss0);
    pair.streams[1]->SetInitialSequence(kIss1);
    pair.total = 3000000;
    pair.Start();
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.received > 500000; }, 60000));
    for (int round = 0; round < 2000; ++round) {
        uint32_t r = pair.net.Random();
        // Half the sequence space away from anything live.
        uint32_t far = kIss0 + 0x80000000u + (r & 0x0FFFFFFF);
        uint32_t farAck = kIss1 + 0x80000000u + (r & 0x0FFFFFFF);
        const std::vector<uint8_t> forged[] = {
            Forge(kConvB ^ 1, kConvA, p2p::Segment::ACK, r, r, 100),           // wrong receiver id
            Forge(kConvB, kConvA ^ 1, p2p::Segment::RST, r, r, 0),             // wrong sender id
            Forge(kConvB, kConvA, p2p::Segment::ACK, far, 0, 1000),             // data far outside the window
            Forge(kConvB, kConvA, p2p::Segment::RST | p2p::Segment::ACK, far, 0, 0),  // reset outside the window
            Forge(kConvB, kConvA, p2p::Segment::ACK | p2p::Segment::FIN, far, 0, 0),
            Forge(kConvB, kConvA, p2p::Segment::SYN, r, 0, 0),                 // a new handshake
        };
        for (const auto& d : forged)
            pair.net.Inject(1, d);
        std::vector<uint8_t> garbage(r % 1500);
        for (auto& b : garbage)
            b = uint8_t(pair.net.Random());
        pair.net.Inject(1, garbage);
        pair.net.Inject(0, garbage);
        pair.net.Inject(0, Forge(kConvA, kConvB, p2p::Segment::ACK, kIss1 + 1, farAck, 0));  // acknowledges the unsent
    }
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.terminated[0] && pair.terminated[1]; }, 120000));
    EXPECT_EQ(3000000u, pair.received);
    EXPECT_EQ(0u, pair.corrupt);
    EXPECT_EQ(0, pair.terminateError[0]);
    EXPECT_EQ(0, pair.terminateError[1]);
    // Old-looking ones are answered with an ACK rather than counted.
    EXPECT_GE(pair.streams[1]->GetStats().segments_dropped, 2000u * 4);
}

// Bytes past the peer's FIN are not data: the reader gets what came
// before it, then the end, and nothing more.
TEST(ReliableStreamTest, TakesNothingPastThePeersFin) {
    StreamPair pair(15);
    const uint32_t kIss0 = 0x10000000, kIss1 = 0x20000000;
    pair.streams[0]->SetInitialSequence(kIss0);
    pair.streams[1]->SetInitialSequence(kIss1);
    pair.closeWhenDone = false;
    pair.Start();
    ASSERT_TRUE(pair.net.RunUntil([&] { return (pair.readerEvents & p2p::SE_OPEN) != 0; }, 5000));

    // Three bytes and a FIN, then a hundred bytes over and past it.
    pair.net.Inject(1, Forge(kConvB, kConvA, p2p::Segment::ACK | p2p::Segment::FIN, kIss0 + 1, kIss1 + 1, 3));
    EXPECT_EQ(3u, pair.received);
    // The end comes after SE_CLOSE, which is raised from the timer.
    EXPECT_TRUE(pair.net.RunUntil([&] { return pair.sawEos; }, pair.net.Milliseconds() + 100));
    EXPECT_TRUE(pair.readerClosed);
    pair.net.Inject(1, Forge(kConvB, kConvA, p2p::Segment::ACK, kIss0 + 1, kIss1 + 1, 100));
    pair.net.RunUntil([] { return false; }, pair.net.Milliseconds() + 100);
    EXPECT_EQ(3u, pair.received);
    EXPECT_EQ(0u, pair.streams[1]->ReadableBytes());
}

// After its FIN a sender has no data left: nothing goes out beyond it.
TEST(ReliableStreamTest, SendsNothingPastItsOwnFin) {
    StreamPair pair(18);
    ReliableStream* s = pair.streams[1].get();
    uint32_t finEnd = 0;
    size_t past = 0;
    pair.net.End(1).onPacket = [&, s](const uint8_t* d, size_t n) {
        p2p::Segment seg;
        if (p2p::ParseSegment(d, n, &seg)) {
            uint32_t end = seg.seq + uint32_t(seg.payload_len);
            if (seg.Has(p2p::Segment::FIN) && finEnd == 0)
                finEnd = end;
            else if (finEnd != 0 && seg.payload_len > 0 && int32_t(end - finEnd) > 0)
                ++past;
        }
        s->OnPacket(d, n);
    };
    ASSERT_TRUE(pair.Transfer(300000, 60000));
    EXPECT_EQ(300000u, pair.received);
    EXPECT_NE(0u, finEnd);
    EXPECT_EQ(0u, past);
}

// Random datagrams arriving all the time, faster than the real traffic:
// the transfer completes and nothing grows.
TEST(ReliableStreamTest, FloodLeavesTheStreamWorking) {
    StreamPair pair(8);
    pair.net.Link(0) = Impaired(0.05);
    pair.net.Link(1) = Impaired(0.05);
    pair.total = 2000000;
    pair.Start();
    size_t floods = 0;
    bool done = false;
    std::function<void()> flood;
    while (!done && pair.net.Milliseconds() < 120000) {
        done = pair.net.RunUntil([&] { return pair.terminated[0] && pair.terminated[1]; }, pair.net.Milliseconds() + 1);
        for (int i = 0; i < 20; ++i, ++floods) {
            std::vector<uint8_t> d(pair.net.Random() % 1400);
            for (auto& b : d)
                b = uint8_t(pair.net.Random());
            if (d.size() >= p2p::Segment::kHeaderSize && (i & 1))
                d[0] = p2p::Segment::kMarker;  // looks like a segment, wrong ids
            pair.net.Inject(i & 2 ? 0 : 1, d);
        }
        EXPECT_LE(pair.streams[0]->BufferedSendBytes(), ReliableStream::kDefaultSendBuffer);
        EXPECT_LE(pair.streams[0]->SegmentsInFlight(), ReliableStream::kDefaultSendBuffer / 100);
    }
    EXPECT_TRUE(done);
    EXPECT_GT(floods, 10000u);
    EXPECT_EQ(2000000u, pair.received);
    EXPECT_EQ(0u, pair.corrupt);
    EXPECT_EQ(0, pair.terminateError[1]);
}

TEST(ReliableStreamTest, IdleTunnelStaysUpQuietlyThenTimesOutWhenThePeerGoesSilent) {
    StreamPair pair(9);
    pair.closeWhenDone = false;
    pair.total = 10000;
    pair.Start();
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.received == 10000; }, 10000));
    // Five idle minutes: keep-alives hold it open, with few wake-ups.
    int64_t start = pair.net.Milliseconds();
    size_t fires = pair.net.End(0).timerFires + pair.net.End(1).timerFires;
    pair.net.RunUntil([] { return false; }, start + 300000);
    EXPECT_FALSE(pair.terminated[0] || pair.terminated[1]);
    size_t idleFires = pair.net.End(0).timerFires + pair.net.End(1).timerFires - fires;
    EXPECT_LT(idleFires, 2u * 300);  // under one a second per side
    // Then the path dies: both ends give up after the idle time-out.
    pair.net.Link(0).blackhole = true;
    pair.net.Link(1).blackhole = true;
    int64_t cut = pair.net.Milliseconds();
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.terminated[0] && pair.terminated[1]; }, cut + 120000));
    EXPECT_EQ(p2p::kErrorTimedOut, pair.terminateError[0]);
    EXPECT_EQ(p2p::kErrorTimedOut, pair.readerCloseError);
    EXPECT_LE(pair.net.Milliseconds() - cut, ReliableStream::kDefaultIdleTimeoutMs + 1000);
}

// RFC 6298, 5.5: each time-out doubles the next, on the virtual clock, up
// to a quarter of the idle time-out.
TEST(ReliableStreamTest, RetransmissionTimerBacksOff) {
    const int64_t ceiling = ReliableStream::kDefaultIdleTimeoutMs / ReliableStream::kRetransmitsPerIdleTimeout;
    // The handshake towards nobody: SYNs at 0, 1, 3, 7 s, then at the ceiling.
    {
        StreamPair pair(10);
        pair.net.Link(0).blackhole = true;
        pair.net.End(0).recordSends = true;
        pair.streams[0]->Start();
        pair.net.RunUntil([] { return false; }, 20000);
        const std::vector<int64_t> expected = {0, 1000, 3000, 7000, 7000 + ceiling};
        EXPECT_EQ(expected, pair.net.End(0).sendTimes);
    }
    // Data into a path that dies: intervals double from the measured RTO.
    {
        StreamPair pair(11);
        pair.closeWhenDone = false;
        pair.total = 1000000;
        pair.Start();
        ASSERT_TRUE(pair.net.RunUntil([&] { return pair.received > 100000; }, 10000));
        pair.net.Link(0).blackhole = true;
        pair.net.Link(1).blackhole = true;
        pair.net.End(0).recordSends = true;
        pair.net.RunUntil([] { return false; }, pair.net.Milliseconds() + 25000);
        std::vector<int64_t> times = pair.net.End(0).sendTimes;
        // Skip the burst still going out when the path died.
        std::vector<int64_t> gaps;
        for (size_t i = 1; i < times.size(); ++i)
            if (times[i] - times[i - 1] >= p2p::RtoEstimator::kDefaultMinRtoMs)
                gaps.push_back(times[i] - times[i - 1]);
        ASSERT_GE(gaps.size(), 6u);
        for (size_t i = 1; i < gaps.size(); ++i)
            EXPECT_EQ(std::min(2 * gaps[i - 1], ceiling), gaps[i]) << i;
        EXPECT_EQ(ceiling, gaps.back());
    }
}

// After a time-out the window grows by at most two segments per ACK, even
// when the first ACK covers a window's worth of data the receiver already
// had; a larger step would burst into a path that just failed.
TEST(ReliableStreamTest, AfterATimeoutTheWindowGrowsTwoSegmentsPerAckAtMost) {
    StreamPair pair(16);
    pair.closeWhenDone = false;
    pair.total = 4000000;
    pair.Start();
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.received > 200000; }, 10000));
    ReliableStream* sender = pair.streams[0].get();
    pair.net.Link(1).blackhole = true;  // the ACKs are lost, the data is not
    ASSERT_TRUE(pair.net.RunUntil([&] { return sender->GetStats().timeouts > 0; }, pair.net.Milliseconds() + 10000));
    const size_t mss = sender->CongestionWindow();
    std::vector<size_t> steps;
    auto deliver = pair.net.End(0).onPacket;
    pair.net.End(0).onPacket = [&](const uint8_t* d, size_t n) {
        const size_t before = sender->CongestionWindow();
        deliver(d, n);
        steps.push_back(sender->CongestionWindow() - std::min(before, sender->CongestionWindow()));
    };
    pair.net.Link(1).blackhole = false;
    ASSERT_TRUE(pair.net.RunUntil([&] { return !steps.empty(); }, pair.net.Milliseconds() + 10000));
    EXPECT_LE(steps[0], 2 * mss);
}

// Side 0's socket and clock for the test below: the clock ticks while a
// retransmission is being sent (a system call can take that long), and
// one data segment, the `dropAt`-th, is lost on its first sending.
class TickingSender : public p2p::StreamPacketSender, public p2p::StreamClock {
public:
    void Attach(VirtualNet* net, ReliableStream* stream, size_t dropAt) {
        m_net = net;
        m_stream = stream;
        m_dropAt = dropAt;
    }

    p2p::SendResult SendPacket(const uint8_t* data, size_t len) override {
        p2p::Segment seg;
        if (!p2p::ParseSegment(data, len, &seg) || seg.payload_len == 0)
            return m_net->End(0).SendPacket(data, len);
        const bool again = std::find(m_sentSeqs.begin(), m_sentSeqs.end(), seg.seq) != m_sentSeqs.end();
        m_sentSeqs.push_back(seg.seq);
        if (!again && !m_skewMs)
            windowBeforeLoss = std::max(windowBeforeLoss, m_stream->CongestionWindow());
        if (!again && m_sentSeqs.size() == m_dropAt)
            return p2p::SendResult::Sent;
        p2p::SendResult r = m_net->End(0).SendPacket(data, len);
        if (again)
            ++m_skewMs;
        return r;
    }
    int64_t Milliseconds() override { return m_net->Milliseconds() + m_skewMs; }

    // The largest window of a new segment until the first retransmission.
    size_t windowBeforeLoss = 0;

private:
    VirtualNet* m_net = nullptr;
    ReliableStream* m_stream = nullptr;
    size_t m_dropAt = 0;
    std::vector<uint32_t> m_sentSeqs;
    int64_t m_skewMs = 0;
};

// RFC 3522: only an acknowledgement that echoes a timestamp older than the
// retransmission's own shows that the original arrived. One that echoes the
// retransmission must leave the reduction of RFC 5681 in place, however the
// clock moved while the retransmission went out.
TEST(ReliableStreamTest, ARealLossHalvesTheWindowEvenWhenTheClockTicksDuringItsRetransmission) {
    TickingSender ticking;
    StreamPair pair(17, 1200, &ticking, &ticking);
    ticking.Attach(&pair.net, pair.streams[0].get(), 400);
    for (int side = 0; side < 2; ++side) {
        pair.net.Link(side).delayUs = 10000;
        pair.net.Link(side).bytesPerSecond = 1e9;
        pair.net.Link(side).queueBytes = 64 * 1024 * 1024;
    }
    pair.closeWhenDone = false;
    pair.total = 50000000;
    pair.Start();
    ReliableStream* sender = pair.streams[0].get();
    ASSERT_TRUE(pair.net.RunUntil([&] { return sender->GetStats().retransmissions > 0; }, 60000));
    // Two round trips on, the recovery is over.
    pair.net.RunUntil([] { return false; }, pair.net.Milliseconds() + 40);
    EXPECT_EQ(1u, sender->GetStats().retransmissions);
    ASSERT_GT(ticking.windowBeforeLoss, 0u);
    EXPECT_LT(sender->CongestionWindow(), ticking.windowBeforeLoss * 3 / 4);
}

// A reader that stops reading closes the window; a socket that refuses
// datagrams stops the sender. Both resume without loss.
TEST(ReliableStreamTest, ResumesAfterAClosedWindowAndABlockedSocket) {
    StreamPair pair(12);
    pair.total = 4000000;
    pair.Start();
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.received > 100000; }, 10000));
    pair.readerPaused = true;
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.streams[1]->ReceiveWindow() == 0; }, 60000));
    pair.net.RunUntil([] { return false; }, pair.net.Milliseconds() + 5000);  // the sender probes
    EXPECT_EQ(0u, pair.streams[1]->ReceiveWindow());
    pair.readerPaused = false;
    pair.OnReader(p2p::SE_READ, 0);  // the reader comes back
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.received > 3000000; }, pair.net.Milliseconds() + 60000));

    pair.net.End(0).wouldBlock = true;
    pair.net.RunUntil([] { return false; }, pair.net.Milliseconds() + 500);
    pair.net.End(0).wouldBlock = false;
    pair.streams[0]->OnWritable();
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.terminated[0] && pair.terminated[1]; }, pair.net.Milliseconds() + 60000));
    EXPECT_EQ(4000000u, pair.received);
    EXPECT_EQ(0u, pair.corrupt);
    EXPECT_EQ(0, pair.terminateError[0]);
    EXPECT_EQ(0, pair.terminateError[1]);
}

// A delayed ACK that falls due while the socket refuses datagrams waits
// for the socket instead of waking the timer again at once, forever.
TEST(ReliableStreamTest, DelayedAckWaitsForABlockedSocketWithoutSpinning) {
    StreamPair pair(14);
    pair.closeWhenDone = false;
    pair.Start();
    auto open = [&] { return (pair.writerEvents & p2p::SE_OPEN) && (pair.readerEvents & p2p::SE_OPEN); };
    ASSERT_TRUE(pair.net.RunUntil(open, 5000));
    pair.net.End(1).wouldBlock = true;
    pair.total = 1000;  // one segment: acknowledged after the delay
    pair.OnWriter(p2p::SE_WRITE, 0);
    const size_t firesBefore = pair.net.End(1).timerFires;
    EXPECT_FALSE(pair.net.RunUntil([&] { return pair.net.End(1).timerFires > firesBefore + 1000; },
                                   pair.net.Milliseconds() + 150));
    EXPECT_LT(pair.net.End(1).timerFires - firesBefore, 10u);
    EXPECT_EQ(1000u, pair.received);

    pair.net.End(1).wouldBlock = false;
    pair.streams[1]->OnWritable();
    EXPECT_TRUE(pair.net.RunUntil([&] { return pair.streams[0]->SegmentsInFlight() == 0; }, pair.net.Milliseconds() + 20));
}

namespace {

// Delivers datagrams to side 1 in receive batches of `batch`, as the
// channel does with what one read event takes from the socket, and counts
// what side 1 sends back. `drop` (1-based, among data segments) is lost on
// the way; `onData` sees the receiver's sends during each data segment.
struct AckCount {
    size_t dataSegments = 0;
    size_t acks = 0;
};

AckCount CountAcks(StreamPair& pair, size_t batch, size_t drop,
                   const std::function<void(size_t index, size_t sendsDuring)>& onData = nullptr) {
    AckCount count;
    size_t inBatch = 0;
    ReliableStream* s = pair.streams[1].get();
    // A queue that holds the whole window: no loss but the one asked for.
    pair.net.Link(0).queueBytes = 4 * ReliableStream::kDefaultReceiveBuffer;
    pair.net.End(1).recordSends = true;
    pair.net.End(1).onPacket = [&, s](const uint8_t* d, size_t n) {
        p2p::Segment seg;
        bool data = p2p::ParseSegment(d, n, &seg) && seg.payload_len > 0;
        if (data && ++count.dataSegments == drop)
            return;
        if (batch > 1 && inBatch == 0)
            s->BeginReceiveBatch();
        size_t before = pair.net.End(1).sendTimes.size();
        s->OnPacket(d, n);
        if (data && onData)
            onData(count.dataSegments, pair.net.End(1).sendTimes.size() - before);
        if (batch > 1 && ++inBatch == batch) {
            inBatch = 0;
            s->EndReceiveBatch();
        }
    };
    EXPECT_TRUE(pair.Transfer(2000000, 60000));
    EXPECT_EQ(2000000u, pair.received);
    EXPECT_EQ(0u, pair.corrupt);
    count.acks = pair.net.End(1).sendTimes.size();
    return count;
}

}  // namespace

// In order, every second full segment is acknowledged (window updates
// ride on those ACKs), and a batch read in one go gets one ACK.
TEST(ReliableStreamTest, AcknowledgesEverySecondSegmentOrOncePerBatch) {
    const struct {
        size_t batch;
        double low, high;
    } cases[] = {{1, 0.45, 0.55}, {8, 0.11, 0.16}, {64, 1.0 / 17, 0.075}};
    for (const auto& c : cases) {
        StreamPair pair(16);
        AckCount n = CountAcks(pair, c.batch, 0);
        double ratio = double(n.acks) / double(n.dataSegments);
        EXPECT_GE(ratio, c.low) << c.batch;
        EXPECT_LE(ratio, c.high) << c.batch;
        EXPECT_EQ(0u, pair.streams[0]->GetStats().retransmissions) << c.batch;
    }
}

// Inside a batch, a segment that opens a gap, and the retransmission
// that fills it, are still acknowledged at once.
TEST(ReliableStreamTest, GapsAreAcknowledgedAtOnceInsideABatch) {
    StreamPair pair(17);
    const size_t kDrop = 300;
    const size_t payload = pair.streams[0]->SegmentSize() - p2p::Segment::kHeaderSize;
    size_t gapAcks = 0, fillAcks = 0, afterDrop = 0;
    AckCount n = CountAcks(pair, 16, kDrop, [&](size_t index, size_t sends) {
        if (index > kDrop && index <= kDrop + 3)
            gapAcks += sends;  // above the hole: duplicate ACKs for the sender
        if (index > kDrop)
            ++afterDrop;
        if (pair.streams[1]->ReadableBytes() == 0 && index > kDrop + 3 && fillAcks == 0 && sends > 0 &&
            pair.received > (kDrop - 1) * payload)
            fillAcks = sends;
    });
    EXPECT_GE(gapAcks, 3u);
    EXPECT_GE(fillAcks, 1u);
    EXPECT_EQ(1u, pair.streams[0]->GetStats().retransmissions);
    EXPECT_EQ(0u, pair.streams[0]->GetStats().timeouts);
    EXPECT_GT(n.acks, 0u);
}

// The event handler may delete the stream, as an owner that is done does.
TEST(ReliableStreamTest, HandlerMayDeleteTheStream) {
    StreamPair pair(13);
    pair.total = 200000;
    pair.taps[1].Attach(pair.streams[1].get(), [&](p2p::StreamInterface*, int events, int error) {
        pair.OnReader(events, error);
        if (events & p2p::SE_CLOSE)
            pair.streams[1].reset();
    });
    pair.net.End(1).onPacket = [&](const uint8_t* d, size_t n) { if (pair.streams[1]) pair.streams[1]->OnPacket(d, n); };
    pair.net.End(1).onTimer = [&] { if (pair.streams[1]) pair.streams[1]->OnTimer(); };
    pair.Start();
    ASSERT_TRUE(pair.net.RunUntil([&] { return !pair.streams[1]; }, 60000));
    EXPECT_EQ(200000u, pair.bytesAtClose);
    // The writer learns of the reset from the deleted stream, or times out.
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.terminated[0]; }, pair.net.Milliseconds() + 60000));
}

// A writer that closed with data still unacknowledged when the peer's
// process froze learns that its close failed, within the idle time-out.
TEST(ReliableStreamTest, CloseThatCannotFinishEndsWithAnErrorForTheWriter) {
    StreamPair pair(19);
    pair.total = 600000;  // fits the send buffer: written and closed at once
    pair.Start();
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.writerClosed && pair.received > 100000; }, 10000));
    ASSERT_GT(pair.streams[0]->SegmentsInFlight(), 0u);
    // Frozen: the peer hears nothing and says nothing, its timers stand still.
    pair.net.End(1).onPacket = [](const uint8_t*, size_t) {};
    pair.net.End(1).onTimer = [] {};
    const int64_t frozen = pair.net.Milliseconds();
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.terminated[0]; }, frozen + 120000));
    EXPECT_LE(pair.net.Milliseconds() - frozen, p2p::ReliableStream::kDefaultIdleTimeoutMs + 1000);
    EXPECT_EQ(p2p::kErrorTimedOut, pair.terminateError[0]);
    EXPECT_TRUE(pair.writerEvents & p2p::SE_CLOSE);
    EXPECT_EQ(p2p::kErrorTimedOut, pair.writerCloseError);
    EXPECT_GT(pair.streams[0]->GetStats().timeouts, 0u);  // it was retransmitting all along

    // A close that finishes tells the writer nothing more.
    StreamPair clean(20);
    ASSERT_TRUE(clean.Transfer(600000, 60000));
    EXPECT_EQ(0, clean.terminateError[0]);
    EXPECT_FALSE(clean.writerEvents & p2p::SE_CLOSE);
}

// The idle time-out counts from the last datagram heard from the peer,
// acceptable or not: a peer that keeps retransmitting what we already have
// (our ACKs are lost) is there.
TEST(ReliableStreamTest, PeerHeardRetransmittingKeepsTheStreamUp) {
    StreamPair pair(21);
    pair.closeWhenDone = false;
    pair.total = 10000;
    std::vector<uint8_t> lastData;
    ReliableStream* reader = pair.streams[1].get();
    pair.net.End(1).onPacket = [&, reader](const uint8_t* d, size_t n) {
        p2p::Segment seg;
        if (p2p::ParseSegment(d, n, &seg) && seg.payload_len > 0) lastData.assign(d, d + n);
        reader->OnPacket(d, n);
    };
    pair.Start();
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.received == 10000; }, 10000));
    ASSERT_FALSE(lastData.empty());
    pair.net.Link(0).blackhole = true;
    pair.net.Link(1).blackhole = true;
    // Two idle time-outs of hearing only a duplicate every few seconds.
    const int64_t cut = pair.net.Milliseconds();
    for (int64_t t = cut; t < cut + 2 * p2p::ReliableStream::kDefaultIdleTimeoutMs; t += 5000) {
        pair.net.RunUntil([] { return false; }, t);
        pair.net.Inject(1, lastData);
    }
    EXPECT_FALSE(pair.terminated[1]);
    EXPECT_FALSE(pair.readerClosed);
    // Then silence: the time-out follows the last one heard.
    const int64_t last = pair.net.Milliseconds();
    ASSERT_TRUE(pair.net.RunUntil([&] { return pair.terminated[1]; }, last + 120000));
    EXPECT_EQ(p2p::kErrorTimedOut, pair.readerCloseError);
    EXPECT_LE(pair.net.Milliseconds() - last, p2p::ReliableStream::kDefaultIdleTimeoutMs + 1000);
}
