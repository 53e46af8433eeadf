// One end of a file transfer between two processes that sit on the far
// sides of a real network path (bench/netpath runs one in each of two
// network namespaces joined by an impaired link). Each process is one
// engine on its own thread (CJinglePeer); the session stanzas travel
// between the two over a TCP connection across the same link
// (CSignalLink), as the talk service would carry them between two hosts.
//
//   netpathbench receive PORT STUN SEGMENT
//   netpathbench send ADDRESS PORT MB STUN SEGMENT
//
// The receiver listens on PORT, takes one tunnel, checks the bytes against
// the pattern they were made from and reports back: its result, the
// bytes, and the performance counter when half the bytes were in and at
// the last byte. Both processes run on one machine, so the two counters
// read the same clock; the sender checks that the reported instants lie
// between its CreateTunnel and the report's arrival. The sender prints one
// line: CreateTunnel to SE_OPEN, SE_OPEN to the receiver's last byte with
// the throughput over it, and the throughput over the second half alone,
// which leaves out the start-up (slow start, and the losses it causes in
// a shallow queue).
// STUN is the STUN server's dotted address; loopback candidates are off,
// so the path between the namespaces is the only one. SEGMENT caps the
// stream's segments (header included; 0: what the path-MTU probe finds).
#include <winsock2.h>
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "bench/benchloop.h"
#include "bench/signallink.h"
#include "classlib/utf8conversion.h"
#include "tests/engine/jinglepeer.h"

namespace {

constexpr char kStanza = 'S';
constexpr char kReport = 'R';
constexpr DWORD kLinkTimeoutMs = 30000;
constexpr DWORD kTransferTimeoutMs = 30 * 60 * 1000;
const wchar_t kSenderAddress[] = L"alice@example.net/netpath";
const wchar_t kReceiverAddress[] = L"bob@example.net/netpath";

// Something one thread waits for and another sets once.
struct CLatch {
    void Set() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_set = true;
        m_changed.notify_all();
    }
    bool Wait(DWORD timeoutMs) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};

// What the receiver tells the sender once the transfer ended.
struct CReport {
    long result = -1;
    unsigned long bytes = 0;
    unsigned long halfwayBytes = 0;  // the first count of at least half
    long long halfway = 0;           // performance counter
    long long lastByte = 0;
    int same = 0;

    std::string Print() const {
        return std::to_string(result) + " " + std::to_string(bytes) + " " + std::to_string(halfwayBytes) + " " +
               std::to_string(halfway) + " " + std::to_string(lastByte) + " " + std::to_string(same);
    }
    bool Parse(const std::string& text) {
        return std::sscanf(text.c_str(), "%ld %lu %lu %lld %lld %d", &result, &bytes, &halfwayBytes, &halfway,
                           &lastByte, &same) == 6 &&
               halfwayBytes <= bytes;
    }
};

CEngineSettings MakeSettings(const char* stun, size_t maxSegment) {
    CEngineSettings settings;
    settings.stunServer = stun;
    settings.allowLoopback = false;
    settings.maxSegmentSize = maxSegment;
    return settings;
}

// How a peer's stanzas go out: as frames on the link.
std::function<void(const std::wstring&)> ThroughLink(CSignalLink* link) {
    return [link](const std::wstring& text) { link->Send(kStanza, Utf8FromWide(text)); };
}

// Starts reading the link once the peer's thread runs: frames of stanzas
// become deliveries, every other frame goes to `onOther`.
void Listen(CJinglePeer* peer, CSignalLink* link, CLatch* ended,
            std::function<void(char, const std::string&)> onOther) {
    link->Start(
        [peer, onOther](char kind, const std::string& payload) {
            if (kind == kStanza)
                peer->Deliver(WideFromUtf8(payload));
            else
                onOther(kind, payload);
        },
        [ended] { ended->Set(); });
}

int Receive(uint16_t port, const char* stun, size_t maxSegment) {
    CSignalLink link;
    if (!link.Accept(port, 120000)) {
        std::fprintf(stderr, "netpathbench: no sender connected on port %u\n", port);
        return 1;
    }
    CFakeFriend sender(kSenderAddress);
    CJinglePeer peer(kReceiverAddress, MakeSettings(stun, maxSegment));
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    peer.m_receivePath = std::wstring(dir) + L"netpath_received.bin";
    CLatch received, ended;
    CReport report;
    peer.m_onReceiveStarted = [&](CPeerPump* pump, CStreamWatch* watch) {
        // Before the pump reads: what it read by the previous event.
        watch->m_onEvent = [&report, pump](int) {
            if (report.halfway || pump->done() < pump->total() / 2) return;
            report.halfway = Ticks();
            report.halfwayBytes = pump->done();
        };
        pump->m_onDone = [&, pump](HRESULT result) {
            report.lastByte = Ticks();
            report.result = result;
            report.bytes = pump->done();
            received.Set();
        };
    };
    peer.ConnectThrough(ThroughLink(&link), &sender);
    if (!peer.Start()) {
        std::fprintf(stderr, "netpathbench: cannot start the engine\n");
        return 1;
    }
    Listen(&peer, &link, &ended, [](char, const std::string&) {});
    int status = 1;
    if (received.Wait(kTransferTimeoutMs)) {
        const std::wstring expected = MakePatternFile(L"netpath_expected.bin", report.bytes);
        report.same = !expected.empty() && SameFileBytes(expected, peer.m_receivePath);
        if (!expected.empty()) DeleteFileW(expected.c_str());
        link.Send(kReport, report.Print());
        status = report.result == 0 && report.same ? 0 : 1;
        // The sender closes the link once it has the report.
        ended.Wait(kLinkTimeoutMs);
    } else {
        std::fprintf(stderr, "netpathbench: no transfer arrived\n");
    }
    peer.Stop();
    link.Close();
    DeleteFileW(peer.m_receivePath.c_str());
    return status;
}

int Send(const char* address, uint16_t port, UINT32 bytes, const char* stun, size_t maxSegment) {
    const std::wstring source = MakePatternFile(L"netpath_source.bin", bytes);
    if (source.empty()) {
        std::fprintf(stderr, "netpathbench: cannot write the source file\n");
        return 1;
    }
    CSignalLink link;
    if (!link.Connect(address, port, kLinkTimeoutMs)) {
        std::fprintf(stderr, "netpathbench: cannot reach the receiver at %s:%u\n", address, port);
        DeleteFileW(source.c_str());
        return 1;
    }
    CFakeFriend receiver(kReceiverAddress);
    CJinglePeer peer(kSenderAddress, MakeSettings(stun, maxSegment));
    CLatch reported, ended, sent;
    CReport report;
    bool reportParsed = false;
    LONGLONG reportArrival = 0;
    peer.ConnectThrough(ThroughLink(&link), &receiver);
    if (!peer.Start()) {
        std::fprintf(stderr, "netpathbench: cannot start the engine\n");
        DeleteFileW(source.c_str());
        return 1;
    }
    Listen(&peer, &link, &ended, [&](char kind, const std::string& payload) {
        if (kind != kReport) return;
        reportArrival = Ticks();
        reportParsed = report.Parse(payload);
        reported.Set();
    });
    LONGLONG start = 0;
    bool started = false;
    HRESULT sendResult = E_FAIL;
    const std::string description = "<file title=\"netpath.bin\" size=\"" + std::to_string(bytes) + "\"/>";
    peer.Call([&] {
        start = Ticks();
        started = peer.StartSend(p2p::Jid(Utf8FromWide(kReceiverAddress)), description, source, bytes);
        if (started) {
            peer.m_pSend->m_onDone = [&](HRESULT result) {
                sendResult = result;
                sent.Set();
            };
        }
    });
    int status = 1;
    if (!started) {
        std::fprintf(stderr, "netpathbench: no tunnel was made\n");
    } else if (!reported.Wait(kTransferTimeoutMs) || !reportParsed) {
        std::fprintf(stderr, "netpathbench: the receiver reported nothing\n");
    } else {
        sent.Wait(kLinkTimeoutMs);
        LONGLONG open = 0;
        peer.Call([&] { open = peer.m_pSendWatch->opens ? peer.m_pSendWatch->openTime.QuadPart : 0; });
        const bool clockAgrees = report.halfway >= start && report.halfway <= report.lastByte &&
                                 report.lastByte <= reportArrival;
        const double setup = open ? Seconds(open - start) : 0;
        const double transfer = open ? Seconds(report.lastByte - open) : 0;
        const double rate = transfer > 0 ? report.bytes / transfer / 1e6 : 0;
        const double secondHalf = Seconds(report.lastByte - report.halfway);
        const double halfRate = secondHalf > 0 ? (report.bytes - report.halfwayBytes) / secondHalf / 1e6 : 0;
        status = report.result == 0 && report.same && sendResult == S_OK && open && clockAgrees ? 0 : 1;
        std::printf("set-up %.1f ms, %lu bytes in %.2f s = %.2f MB/s (%.1f Mbit/s), second half %.2f MB/s "
                    "(%.1f Mbit/s); %s%s%s\n",
                    setup * 1000, report.bytes, transfer, rate, rate * 8, halfRate, halfRate * 8,
                    report.same ? "bytes identical" : "BYTES DIFFER",
                    report.result == 0 && sendResult == S_OK ? "" : ", TRANSFER FAILED",
                    clockAgrees ? "" : ", THE TWO CLOCKS DISAGREE");
    }
    peer.Stop();
    link.Close();
    DeleteFileW(source.c_str());
    return status;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: netpathbench receive PORT STUN SEGMENT\n"
                 "       netpathbench send ADDRESS PORT MB STUN SEGMENT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
    int status = 2;
    const std::string role = argc > 1 ? argv[1] : "";
    if (role == "receive" && argc == 5) {
        status = Receive(static_cast<uint16_t>(std::atoi(argv[2])), argv[3], std::strtoul(argv[4], nullptr, 10));
    } else if (role == "send" && argc == 7) {
        const long megabytes = std::atol(argv[4]);
        if (megabytes < 1 || megabytes > 4095) {
            std::fprintf(stderr, "netpathbench: MB must be 1 to 4095\n");
            status = 2;
        } else {
            status = Send(argv[2], static_cast<uint16_t>(std::atoi(argv[3])),
                          static_cast<UINT32>(megabytes) * 1024u * 1024u, argv[5], std::strtoul(argv[6], nullptr, 10));
        }
    } else {
        status = Usage();
    }
    WSACleanup();
    return status;
}
