// Two ReliableStreams joined by a pipe that the input drives on a virtual
// clock: it delivers, drops, duplicates, reorders and corrupts their
// datagrams, injects datagrams of its own, advances time, and has each side
// write, read, close, abort, block its socket, take datagrams in receive
// batches and change its segment size.
//
// Checked throughout: every datagram sent is a well-formed segment of the
// right conversation no larger than the segment size; buffers and the
// segments in flight stay within their bounds; a started stream that has
// not ended always has its timer armed and a timer never spins; SE_OPEN and
// SE_CLOSE come at most once, nothing after SE_CLOSE, after Close nothing
// but SE_CLOSE with an error, and the terminated handler runs once; an
// ended stream sends nothing when datagrams arrive;
// what a side reads is exactly what the other wrote, unless forged
// datagrams reached the reader. At the end both sides close and the pipe
// delivers everything: unless forged datagrams got in, both must end, and
// a graceful end on both sides delivers every byte.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "p2p/base/sigslot.h"
#include "p2p/transport/reliablestream.h"
#include "p2p/transport/segment.h"

using p2p::ReliableStream;
using p2p::Segment;

namespace {

constexpr uint32_t kConv[2] = {0x1A2B3C4D, 0x5E6F7081};
constexpr size_t kSendBuffer = 8192;
constexpr size_t kReceiveBuffer = 4096;
constexpr size_t kMaxQueued = 256;
constexpr int64_t kNoTimer = INT64_MAX;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

uint8_t PatternByte(int side, uint64_t offset) {
    return uint8_t(((offset * 2654435761u) >> 13) ^ (side ? 0x5A : 0));
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
    bool Empty() const { return m_left == 0; }
    uint8_t Byte() {
        if (m_left == 0) return 0;
        --m_left;
        return *m_data++;
    }
    uint16_t Word() { return uint16_t(Byte() << 8 | Byte()); }
    std::vector<uint8_t> Bytes(size_t n) {
        n = std::min(n, m_left);
        std::vector<uint8_t> out(m_data, m_data + n);
        m_data += n;
        m_left -= n;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

class Clock : public p2p::StreamClock {
public:
    int64_t Milliseconds() override { return now; }
    int64_t now = 1000000;
};

// One side: its socket, its timer and what the reader has seen.
class Side : public p2p::StreamPacketSender, public p2p::StreamTimer, public p2p::has_slots<> {
public:
    p2p::SendResult SendPacket(const uint8_t* data, size_t len) override {
        Check(!silent, "an ended stream answered a datagram");
        // (No stream while it is being destroyed: its reset goes out then.)
        Check(!stream || len <= stream->SegmentSize(), "datagram larger than the segment size");
        Segment seg;
        Check(p2p::ParseSegment(data, len, &seg), "sent a malformed segment");
        Check(seg.sender_conv == kConv[index] && seg.receiver_conv == kConv[1 - index], "wrong conversation ids");
        if (blocked) return p2p::SendResult::WouldBlock;
        if (outbox.size() < kMaxQueued) outbox.emplace_back(data, data + len);
        return p2p::SendResult::Sent;
    }
    void SetTimer(int64_t atMs) override { timerAt = atMs; }
    void CancelTimer() override { timerAt = kNoTimer; }

    void OnEvent(p2p::StreamInterface* /*stream*/, int events, int error) {
        Check(!closeSeen, "an event after SE_CLOSE");
        // After Close only a close that could not finish is told; after
        // Abort nothing.
        Check(!aborted && (!closedByInput || (events == p2p::SE_CLOSE && error != 0)), "an event after Close");
        if (events & p2p::SE_OPEN) {
            Check(!openSeen, "SE_OPEN twice");
            openSeen = true;
        }
        if (events & p2p::SE_CLOSE) closeSeen = true;
    }

    int index = 0;
    std::unique_ptr<ReliableStream> stream;
    std::deque<std::vector<uint8_t>> outbox;  // sent, not yet delivered
    int64_t timerAt = kNoTimer;
    bool blocked = false;
    bool inBatch = false;
    bool silent = false;
    bool started = false;
    bool openSeen = false;
    bool closeSeen = false;
    int terminations = 0;
    int terminateError = -1;
    bool forgedIn = false;  // something not from the peer reached this side
    bool closedByInput = false;
    bool aborted = false;
    uint64_t written = 0;
    uint64_t read = 0;
};

class Harness {
public:
    Harness() {
        for (int i = 0; i < 2; ++i) {
            Side& s = m_sides[i];
            s.index = i;
            s.stream = std::make_unique<ReliableStream>(&s, &m_clock, &s, kConv[i], kConv[1 - i], kSendBuffer,
                                                        kReceiveBuffer);
            s.stream->SetSegmentSize(ReliableStream::kMinSegmentSize);
            s.stream->SetInitialSequence(i ? 0xFFFFFF00u : 0x7FFFFFF0u);  // both wrap soon
            s.stream->SignalEvent.connect(&s, &Side::OnEvent);
            s.stream->SetTerminatedHandler([&s](int error) {
                ++s.terminations;
                s.terminateError = error;
            });
        }
    }

    // The streams go first: a live one sends its reset as it goes.
    ~Harness() {
        for (Side& s : m_sides) s.stream.reset();
    }

    void Run(Input& in) {
        const uint8_t start = in.Byte();
        for (int i = 0; i < 2; ++i)
            if (!(start & (1 << i))) StartSide(i);
        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            Side& s = m_sides[op & 1];
            switch ((op >> 1) % 15) {
            case 0:
            case 1:
                Deliver(s, false);
                break;
            case 2:
                if (!s.outbox.empty()) s.outbox.pop_front();
                break;
            case 3:
                Deliver(s, true);
                break;
            case 4:
                if (!s.outbox.empty()) {
                    s.outbox.push_back(s.outbox.front());
                    s.outbox.pop_front();
                }
                break;
            case 5:
                Corrupt(s, in);
                break;
            case 6:
                Inject(m_sides[1 - s.index], in);
                break;
            case 7:
                Advance(int64_t(in.Byte()) * (op & 0x80 ? 250 : 5));
                break;
            case 8:
                Write(s, 1 + size_t(in.Byte()) * 24);
                break;
            case 9:
                Read(s, 1 + size_t(in.Byte()) * 24);
                break;
            case 10:
                s.closedByInput = true;
                s.stream->Close();
                break;
            case 11:
                if (in.Byte() < 16) {
                    s.aborted = true;
                    s.stream->Abort();
                } else {
                    StartSide(s.index);
                }
                break;
            case 12:
                s.blocked = !s.blocked;
                if (!s.blocked) s.stream->OnWritable();
                break;
            case 13:
                s.stream->SetSegmentSize(200 + in.Word() % 1400);
                break;
            case 14:
                s.inBatch = !s.inBatch;
                if (s.inBatch)
                    s.stream->BeginReceiveBatch();
                else
                    s.stream->EndReceiveBatch();
                break;
            }
            CheckBounds();
        }
        Settle();
    }

private:
    void StartSide(int i) {
        m_sides[i].started = true;
        m_sides[i].stream->Start();
    }

    void Receive(Side& to, const std::vector<uint8_t>& datagram) {
        to.silent = to.stream->IsTerminated();
        to.stream->OnPacket(datagram.data(), datagram.size());
        to.silent = false;
    }

    void Deliver(Side& from, bool keepCopy) {
        if (from.outbox.empty()) return;
        std::vector<uint8_t> datagram = from.outbox.front();
        if (!keepCopy) from.outbox.pop_front();
        Receive(m_sides[1 - from.index], datagram);
    }

    // Whether a datagram would get past a side's first check.
    static bool Reaches(const Side& to, const std::vector<uint8_t>& datagram) {
        Segment seg;
        return p2p::ParseSegment(datagram.data(), datagram.size(), &seg) && seg.receiver_conv == kConv[to.index] &&
               seg.sender_conv == kConv[1 - to.index];
    }

    void Corrupt(Side& from, Input& in) {
        if (from.outbox.empty()) return;
        std::vector<uint8_t> datagram = from.outbox.front();
        from.outbox.pop_front();
        const size_t flips = 1 + in.Byte() % 4;
        for (size_t i = 0; i < flips; ++i) {
            const uint16_t at = in.Word();
            datagram[at % datagram.size()] ^= uint8_t(1 + in.Byte());
        }
        Side& to = m_sides[1 - from.index];
        if (Reaches(to, datagram)) to.forgedIn = true;
        Receive(to, datagram);
    }

    // A datagram of the input's own; with the top bit of its length, given
    // a header that gets it past the conversation check.
    void Inject(Side& to, Input& in) {
        const uint16_t word = in.Word();
        std::vector<uint8_t> datagram = in.Bytes(word & 0x7FF);
        if ((word & 0x8000) && datagram.size() >= Segment::kHeaderSize) {
            datagram[0] = Segment::kMarker;
            datagram[2] = uint8_t(std::min<size_t>(datagram[2] % 5, (datagram.size() - Segment::kHeaderSize) / 8));
            for (int i = 0; i < 4; ++i) {
                datagram[4 + i] = uint8_t(kConv[to.index] >> (24 - 8 * i));
                datagram[8 + i] = uint8_t(kConv[1 - to.index] >> (24 - 8 * i));
            }
        }
        if (Reaches(to, datagram)) to.forgedIn = true;
        Receive(to, datagram);
    }

    // Moves the clock on by `ms`, waking each side when its timer comes.
    void Advance(int64_t ms) {
        const int64_t until = m_clock.now + ms;
        for (int fires = 0;; ++fires) {
            Check(fires < 10000, "the timer spins");
            Side* next = m_sides[0].timerAt <= m_sides[1].timerAt ? &m_sides[0] : &m_sides[1];
            if (next->timerAt > until) break;
            m_clock.now = std::max(m_clock.now, next->timerAt);
            next->timerAt = kNoTimer;
            next->stream->OnTimer();
        }
        m_clock.now = until;
    }

    void Write(Side& s, size_t n) {
        uint8_t chunk[6144];
        n = std::min(n, sizeof chunk);
        for (size_t i = 0; i < n; ++i) chunk[i] = PatternByte(s.index, s.written + i);
        size_t done = 0;
        int error = 0;
        if (s.stream->Write(chunk, n, &done, &error) == p2p::SR_SUCCESS) {
            Check(done > 0 && done <= n, "Write moved nothing or too much");
            s.written += done;
        }
    }

    void Read(Side& s, size_t n) {
        uint8_t chunk[6144];
        n = std::min(n, sizeof chunk);
        size_t done = 0;
        int error = 0;
        if (s.stream->Read(chunk, n, &done, &error) != p2p::SR_SUCCESS) return;
        Check(done > 0 && done <= n, "Read moved nothing or too much");
        if (!s.forgedIn)
            for (size_t i = 0; i < done; ++i)
                Check(chunk[i] == PatternByte(1 - s.index, s.read + i), "read bytes the peer never wrote there");
        s.read += done;
    }

    void CheckBounds() {
        for (Side& s : m_sides) {
            const ReliableStream& r = *s.stream;
            // The buffers start small and may grow with the path, never
            // past their bound.
            Check(r.SendBufferSize() <= ReliableStream::kMaxBuffer && r.ReceiveBufferSize() <= ReliableStream::kMaxBuffer,
                  "buffer grown past its bound");
            Check(r.BufferedSendBytes() <= r.SendBufferSize(), "send buffer overrun");
            Check(r.ReadableBytes() <= r.ReceiveBufferSize() && r.ReceiveWindow() <= r.ReceiveBufferSize(),
                  "receive buffer overrun");
            Check(r.SegmentsInFlight() <= r.SendBufferSize() + 2, "too many segments in flight");
            Check(r.Rto().Rto() >= p2p::RtoEstimator::kDefaultMinRtoMs && r.Rto().Rto() <= p2p::RtoEstimator::kMaxRtoMs,
                  "time-out out of its bounds");
            Check(s.terminations <= 1, "terminated twice");
            Check(s.terminations == (r.IsTerminated() ? 1 : 0), "terminated handler and state disagree");
            if (s.started && !r.IsTerminated()) Check(s.timerAt != kNoTimer, "a live stream with no timer armed");
        }
    }

    // Both sides close, reading all; the pipe delivers everything at once.
    void Settle() {
        for (Side& s : m_sides) {
            if (s.blocked) {
                s.blocked = false;
                s.stream->OnWritable();
            }
        }
        // Side 0 closes now; side 1 reads to the end first.
        m_sides[0].stream->Close();
        // Forged datagrams may wedge a connection for good: a forged ACK of
        // bytes the reader never got makes the writer drop them, and both
        // sides then hear each other forever. Only a clean pipe must end.
        const bool forged = m_sides[0].forgedIn || m_sides[1].forgedIn;
        const int64_t deadline = m_clock.now + (forged ? 2 : 15) * 60 * 1000;
        const int maxSteps = forged ? 5000 : 200000;
        for (int step = 0; !(m_sides[0].stream->IsTerminated() && m_sides[1].stream->IsTerminated()); ++step) {
            if (step >= maxSteps || m_clock.now >= deadline) {
                Check(forged, "the streams did not end");
                return;
            }
            for (Side& s : m_sides) Read(s, 6144);
            Side& reader = m_sides[1];
            size_t n = 0;
            int error = 0;
            uint8_t probe;
            const p2p::StreamResult r = reader.stream->Read(&probe, 0, &n, &error);
            if (r == p2p::SR_EOS || r == p2p::SR_ERROR) reader.stream->Close();
            if (!m_sides[0].outbox.empty() || !m_sides[1].outbox.empty()) {
                Deliver(m_sides[0].outbox.empty() ? m_sides[1] : m_sides[0], false);
            } else {
                const int64_t next = std::min(m_sides[0].timerAt, m_sides[1].timerAt);
                if (next == kNoTimer) {
                    // A side never started ends when it closes.
                    for (Side& s : m_sides) s.stream->Close();
                    Check(m_sides[0].stream->IsTerminated() && m_sides[1].stream->IsTerminated(),
                          "a live stream with no timer armed");
                    break;
                }
                Advance(std::max<int64_t>(next - m_clock.now, 0));
            }
            CheckBounds();
        }
        const Side& writer = m_sides[0];
        const Side& reader = m_sides[1];
        const bool clean = !reader.forgedIn && !writer.aborted && !reader.aborted && !reader.closedByInput;
        if (clean && writer.terminateError == 0 && reader.terminateError == 0 && writer.started && reader.started)
            Check(reader.read == writer.written, "a graceful close lost data");
    }

    Clock m_clock;
    Side m_sides[2];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Harness harness;
    harness.Run(in);
    return 0;
}
