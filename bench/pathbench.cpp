// The reliable stream on simulated paths: how much of the link it uses,
// how much queueing delay it adds at the bottleneck, how often it
// retransmits and times out, for a table of link rates, round trips,
// random loss rates and queue depths; and the shares of two streams behind
// one bottleneck. Everything runs on the tests' virtual pipe and clock
// (tests/p2p/transport/virtualpipe.h): time jumps from one datagram to the
// next, so a row costs about 3 us of real time per datagram and the whole
// table seconds, or a minute or two once streams fill 1000 Mbit/s links.
// Arguments: bench/pathoptions.h.
#include "bench/benchloop.h"
#include "bench/pathflow.h"
#include "bench/pathoptions.h"
#include "p2p/transport/reliablestream.h"
#include "p2p/transport/segment.h"
#include "tests/p2p/transport/virtualpipe.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// An IPv4 header without options is 20 bytes and a UDP header 8. The same figure feeds the link's
// per-datagram overhead, the shallow queue's floor and the printed ceiling, so the three stay in
// step.
constexpr size_t kIpUdpHeaders = 28;
constexpr size_t kShallowFloorDatagrams = 10;

// One row of the table. Cases() fills it by position, so the order of the fields matters: swapping
// two of the doubles would still compile and give wrong paths.
struct PathCase {
    double rateMbit = 0;
    double rttMs = 0;
    double lossPercent = 0;
    CPathOptions::Queue queue = CPathOptions::Queue::Shallow;
};

// Link rates are decimal: 100 Mbit/s is 12,500,000 bytes a second.
double BytesPerSecond(const PathCase& path) { return path.rateMbit * 1e6 / 8; }

// Sizes the queue from the bandwidth-delay product. At 100 Mbit/s and 40 ms that product is
// 500,000 bytes, so deep is 1,000,000 and shallow 125,000.
size_t QueueBytes(const PathCase& path, size_t segmentSize) {
    double bdp = BytesPerSecond(path) * path.rttMs / 1000;
    if (path.queue == CPathOptions::Queue::Deep)
        return size_t(2 * bdp);
    // The floor matters on slow or short paths. At 1 Mbit/s and 20 ms a quarter of the product is
    // 625 bytes, less than one full segment of 1400, so the queue becomes 10 x 1428 = 14,280 bytes
    // instead. Headers are counted because the link charges them too.
    return std::max(size_t(bdp / 4), kShallowFloorDatagrams * (segmentSize + kIpUdpHeaders));
}

// A warm-up set in the options wins; zero or less picks the default. The 30 round trips take over
// from the 2 s above about 67 ms: a 200 ms path warms up for 6 s.
double WarmupSeconds(const CPathOptions& options, const PathCase& path) {
    if (options.warmupSeconds > 0)
        return options.warmupSeconds;
    return std::max(2.0, 30 * path.rttMs / 1000);
}

// Follows the same rule as the warm-up: a positive option wins. PrintHeader states these defaults
// in words, so a change here needs one there.
double WindowSeconds(const CPathOptions& options, const PathCase& path) {
    if (options.windowSeconds > 0)
        return options.windowSeconds;
    return path.rateMbit >= 1000 ? 10 : 20;
}

// The path of `path` from endpoint `from` to its partner and back; the
// data goes from `from`.
void ShapePath(p2ptest::VirtualNet* net, int from, const PathCase& path, const CPathOptions& options) {
    // Link `from` carries the data and `from + 1` the ACKs coming back. Both get the same rate,
    // delay and queue; only the random loss can differ.
    for (int direction = 0; direction < 2; ++direction) {
        p2ptest::LinkConfig& link = net->Link(from + direction);
        // Starts from the defaults, so whatever is not set below, including the loss of an ACK
        // link under dataLossOnly, has its default value.
        link = p2ptest::LinkConfig();
        link.bytesPerSecond = BytesPerSecond(path);
        // Half the round trip, in microseconds: 40 ms x 500 = 20,000 us each way.
        link.delayUs = int64_t(path.rttMs * 500);
        link.queueBytes = QueueBytes(path, options.segmentSize);
        link.overheadBytes = kIpUdpHeaders;
        if (direction == 0 || !options.dataLossOnly)
            link.loss = path.lossPercent / 100;
        link.reorder = options.reorderPercent / 100;
        link.reorderUs = int64_t(options.reorderMs * 1000);
    }
}

// Runs `flows` transfers over one path with one seed, all through one
// bottleneck each way, and answers what each measured.
std::vector<CPathFlow::Window> RunOnce(const PathCase& path, const CPathOptions& options, int flows, uint32_t seed) {
    p2ptest::VirtualNet net(seed);
    std::vector<std::unique_ptr<CPathFlow>> running;
    CPathFlow::Buffers buffers{options.sendBuffer, options.receiveBuffer};
    for (int i = 0; i < flows; ++i) {
        // The net already has its first pair at endpoint 0, so only later flows add one. Each flow
        // keeps its own endpoints, while its data link joins bottleneck 0 and its ACK link
        // bottleneck 1.
        int first = i == 0 ? 0 : net.AddPair();
        ShapePath(&net, first, path, options);
        net.ShareBottleneck(first, 0);
        net.ShareBottleneck(first + 1, 1);
        running.push_back(std::make_unique<CPathFlow>(&net, first, options.segmentSize, buffers));
    }
    // The times below are points on the net's virtual clock, not durations. The predicate is never
    // true, so the given time alone ends each RunUntil.
    int64_t staggerMs = int64_t(options.staggerSeconds * 1000);
    for (int i = 0; i < flows; ++i) {
        net.RunUntil([] { return false; }, i * staggerMs);
        running[i]->Start();
    }
    // The warm-up counts from the last flow's start. Two flows 5 s apart on a 40 ms, 100 Mbit/s
    // path start at 0 and 5000 ms; the window runs from 7000 to 27,000 ms.
    int64_t windowStartMs = (flows - 1) * staggerMs + int64_t(WarmupSeconds(options, path) * 1000);
    int64_t windowEndMs = windowStartMs + int64_t(WindowSeconds(options, path) * 1000);
    net.RunUntil([] { return false; }, windowStartMs);
    // No virtual time passes between these calls, so the flows' windows cover the same interval
    // and their shares of the link can be compared.
    for (auto& flow : running)
        flow->BeginWindow();
    net.RunUntil([] { return false; }, windowEndMs);
    // Results keep the order in which the flows started; RunTwoFlows relies on index 0 being the
    // first stream.
    std::vector<CPathFlow::Window> measured;
    for (auto& flow : running) {
        flow->EndWindow();
        measured.push_back(flow->Measured());
    }
    return measured;
}

// What each flow measured over all runs (seeds one after another), as if
// the runs' windows were one long window.
std::vector<CPathFlow::Window> RunPath(const PathCase& path, const CPathOptions& options, int flows) {
    std::vector<CPathFlow::Window> total(static_cast<size_t>(flows));
    for (int run = 0; run < options.runs; ++run) {
        // Run 0 uses the seed itself, and each later run the next one up, which is the range
        // PrintHeader announces.
        std::vector<CPathFlow::Window> one = RunOnce(path, options, flows, options.seed + uint32_t(run));
        for (size_t i = 0; i < total.size(); ++i) {
            CPathFlow::Window& t = total[i];
            // Seconds add up along with bytes, so a rate taken from the total is already the
            // pooled one: 200 MB and 240 MB in two 20 s windows give 440 MB in 40 s, or 88 Mbit/s.
            t.seconds += one[i].seconds;
            t.bytes += one[i].bytes;
            t.senderStats.segments_sent += one[i].senderStats.segments_sent;
            t.senderStats.retransmissions += one[i].senderStats.retransmissions;
            t.senderStats.timeouts += one[i].senderStats.timeouts;
            t.queueDrops += one[i].queueDrops;
            // The single waits are kept rather than a percentile for each run, because percentiles
            // of separate runs cannot be averaged into that of the pool.
            t.queueWaitsUs.insert(t.queueWaitsUs.end(), one[i].queueWaitsUs.begin(), one[i].queueWaitsUs.end());
            t.smoothedRttMs += one[i].smoothedRttMs;
        }
    }
    // The smoothed round trip is a reading at the window's end, not a count, so it is averaged
    // over the runs. This needs at least one run.
    for (CPathFlow::Window& t : total)
        t.smoothedRttMs /= options.runs;
    return total;
}

double Mbit(const CPathFlow::Window& w) { return w.seconds > 0 ? double(w.bytes) * 8 / w.seconds / 1e6 : 0; }

struct QueueDelay {
    double meanMs = 0;
    double p95Ms = 0;
};

// Takes its own copy, because nth_element reorders it. No waits gives zeros; returning early also
// keeps `size() - 1` from wrapping around and the mean from dividing by zero.
QueueDelay Delays(std::vector<int64_t> waitsUs) {
    QueueDelay d;
    if (waitsUs.empty())
        return d;
    double sum = 0;
    for (int64_t w : waitsUs)
        sum += double(w);
    d.meanMs = sum / double(waitsUs.size()) / 1000;
    // The index is rounded down: 200 waits give 199 x 0.95 = 189.05, so element 189, the 190th
    // smallest. A single wait gives index 0. nth_element puts the right value there without
    // sorting everything.
    auto p95 = waitsUs.begin() + ptrdiff_t(double(waitsUs.size() - 1) * 0.95);
    std::nth_element(waitsUs.begin(), p95, waitsUs.end());
    d.p95Ms = double(*p95) / 1000;
    return d;
}

// Every combination, the queue changing fastest and the rate slowest: 2 rates, 3 round trips, 1
// loss and 2 queues make 12 rows. The losses are a parameter because RunTwoFlows may replace the
// options' list.
std::vector<PathCase> Cases(const CPathOptions& options, const std::vector<double>& losses) {
    std::vector<PathCase> cases;
    for (double rate : options.ratesMbit)
        for (double rtt : options.rttsMs)
            for (double loss : losses)
                for (CPathOptions::Queue queue : options.queues)
                    cases.push_back(PathCase{rate, rtt, loss, queue});
    return cases;
}

// K means 1000 bytes, rounded down: a queue of 14,280 bytes reads "shallow 14K".
std::string QueueLabel(const PathCase& path, const CPathOptions& options) {
    char text[32];
    std::snprintf(text, sizeof(text), "%s %zuK", path.queue == CPathOptions::Queue::Deep ? "deep" : "shallow",
                  QueueBytes(path, options.segmentSize) / 1000);
    return text;
}

void PrintHeader(const CPathOptions& options) {
    // The subtraction is unsigned, so the segment size must exceed the stream's header.
    size_t data = options.segmentSize - p2p::Segment::kHeaderSize;
    // The denominator includes the IP and UDP headers because the simulated link spends its rate
    // on them as well. This is the highest %link a row can approach.
    double ceiling = 100.0 * double(data) / double(options.segmentSize + kIpUdpHeaders);
    std::printf("Reliable stream on simulated paths (the tests' virtual clock and pipe), seed %u", options.seed);
    // Continues the sentence before it: seed 1 with 3 runs reads "seed 1 to 3 pooled in each row".
    if (options.runs > 1)
        std::printf("\n  to %u pooled in each row", options.seed + uint32_t(options.runs - 1));
    std::printf(".\nPath: one drop-tail bottleneck each way at the link rate, each datagram costing its length\n"
                "  plus %zu bytes of IP and UDP headers; round trip = twice the one-way delay; random loss\n"
                "  %s; ",
                kIpUdpHeaders, options.dataLossOnly ? "on the data direction only, none on the ACKs" : "each way (data and ACKs)");
    if (options.reorderPercent > 0)
        std::printf("%.1f %% of datagrams held back\n  by up to %.1f ms each way; no duplication.\n",
                    options.reorderPercent, options.reorderMs);
    else
        std::printf("no reordering or duplication.\n");
    std::printf("Queues, in bytes of link: shallow = a quarter of rate x round trip, at least %zu datagrams;\n"
                "  deep = twice rate x round trip.\n",
                kShallowFloorDatagrams);
    // The remark about the MTU probe is printed only when the segment size equals that of
    // default-constructed options.
    std::printf("Segments of %zu bytes (%zu of data)%s:\n"
                "  at most %.1f %% of the link can be data. Buffers: %s.\n",
                options.segmentSize, data,
                options.segmentSize == CPathOptions().segmentSize ? ", what the stream's MTU probe finds on a 1500-byte path"
                                                                  : "",
                ceiling,
                options.sendBuffer || options.receiveBuffer ? "as set on the command line" : "the stream's own");
    std::printf("The sender always has data. Measured over a window of virtual time after a warm-up\n  (");
    if (options.warmupSeconds > 0)
        std::printf("%.1f s", options.warmupSeconds);
    else
        std::printf("the longer of 2 s and 30 round trips");
    if (options.windowSeconds > 0)
        std::printf("; window %.1f s", options.windowSeconds);
    else
        std::printf("; window 20 s, 10 s at 1000 Mbit/s");
    std::printf("):\n"
                "  goodput = data bytes reaching the receiver for the first time (a repaired hole counts when\n"
                "  its retransmission arrives); queue = how long each data datagram waited in the bottleneck\n"
                "  before it went out (mean, 95th percentile, and that as %% of the round trip); rtx = segments\n"
                "  retransmitted (and %% of those sent), RTO = retransmission time-outs, drop = data datagrams\n"
                "  the full queue dropped, all in the window; srtt = the sender's smoothed round trip at the\n"
                "  window's end. MB = 10^6 bytes.\n");
}

void RunSingleFlows(const CPathOptions& options) {
    std::printf("\nOne stream:\n");
    std::printf("  link    RTT  loss  queue         |  goodput               |  queue ms           |"
                "  sender\n");
    std::printf("Mbit/s     ms     %%                |  Mbit/s  %%link   MB/s  |  mean    p95  %%RTT  |"
                "     rtx   rtx%%   RTO   drop  srtt\n");
    for (const PathCase& path : Cases(options, options.lossPercents)) {
        CPathFlow::Window w = RunPath(path, options, 1).front();
        QueueDelay q = Delays(w.queueWaitsUs);
        // At least 1, so a window in which nothing was sent shows 0 % retransmitted instead of
        // dividing by zero.
        double sent = double(std::max<uint64_t>(1, w.senderStats.segments_sent));
        // %RTT sets the 95th percentile, not the mean, against the round trip: 20 ms of waiting on
        // a 40 ms path shows 50.
        std::printf("%6.0f %6.0f %5.1f  %-13s | %7.1f %6.1f %6.2f  | %5.1f %6.1f %5.0f  | %7llu %6.2f %5llu %6zu %5lld\n",
                    path.rateMbit, path.rttMs, path.lossPercent, QueueLabel(path, options).c_str(), Mbit(w),
                    100 * Mbit(w) / path.rateMbit, double(w.bytes) / w.seconds / 1e6, q.meanMs, q.p95Ms,
                    100 * q.p95Ms / path.rttMs, (unsigned long long)w.senderStats.retransmissions,
                    100 * double(w.senderStats.retransmissions) / sent, (unsigned long long)w.senderStats.timeouts,
                    w.queueDrops, (long long)w.smoothedRttMs);
        // Shows each row as soon as its runs end, even when the output goes to a file or pipe.
        std::fflush(stdout);
    }
}

void RunTwoFlows(const CPathOptions& options) {
    std::printf("\nTwo streams behind one bottleneck each way, each one's share of the link");
    if (options.staggerSeconds > 0)
        std::printf(" (the second starts %.1f s\nafter the first; the warm-up counts from its start):\n", options.staggerSeconds);
    else
        std::printf(" (started together):\n");
    std::printf("  link    RTT  loss  queue         |  stream 1      |  stream 2      |  both  | queue ms\n");
    std::printf("Mbit/s     ms     %%                |  Mbit/s %%link  |  Mbit/s %%link  |  %%link |  mean   p95\n");
    // Unless losses were given on the command line, the two streams are compared on loss-free
    // paths alone, not over the default loss list.
    std::vector<double> losses = options.lossGiven ? options.lossPercents : std::vector<double>{0};
    for (const PathCase& path : Cases(options, losses)) {
        std::vector<CPathFlow::Window> w = RunPath(path, options, 2);
        // Both streams wait in the same bottleneck queue, so their waits are pooled into one
        // distribution before the mean and percentile are taken.
        std::vector<int64_t> waits = w[0].queueWaitsUs;
        waits.insert(waits.end(), w[1].queueWaitsUs.begin(), w[1].queueWaitsUs.end());
        QueueDelay q = Delays(std::move(waits));
        std::printf("%6.0f %6.0f %5.1f  %-13s | %7.1f %5.1f  | %7.1f %5.1f  | %5.1f  | %5.1f %5.1f\n",
                    path.rateMbit, path.rttMs, path.lossPercent, QueueLabel(path, options).c_str(), Mbit(w[0]),
                    100 * Mbit(w[0]) / path.rateMbit, Mbit(w[1]), 100 * Mbit(w[1]) / path.rateMbit,
                    100 * (Mbit(w[0]) + Mbit(w[1])) / path.rateMbit, q.meanMs, q.p95Ms);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Help is recognised only as the sole argument and goes to stdout with status 0; a parsing
    // error prints the same usage to stderr with status 2.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::printf("%s", CPathOptions::Usage());
        return 0;
    }
    CPathOptions options;
    std::string error;
    if (!options.Parse(argc, argv, &error)) {
        std::fprintf(stderr, "pathbench: %s\n%s", error.c_str(), CPathOptions::Usage());
        return 2;
    }
    // This is real time, unlike the virtual seconds in the table.
    double start = Seconds();
    PrintHeader(options);
    if (options.singleFlow)
        RunSingleFlows(options);
    if (options.twoFlows)
        RunTwoFlows(options);
    std::printf("\n%.1f s of real time.\n", Seconds() - start);
    return 0;
}
