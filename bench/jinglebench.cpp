// The whole engine between two threads on one machine: the time from
// CreateTunnel to SE_OPEN, and the throughput of a 64 MB file from one
// CFileStreamPump to the other, beside a plain TCP copy of the same file on
// loopback (blocking send and recv on two threads, 16384-byte chunks) in the
// same run. STUN goes to 127.0.0.1:19302 (coturn, as scripts/test starts it).
// For each file it also gives how long the receiving thread still had
// socket notices queued after the last byte, and the reads its socket
// server made that found nothing per datagram its channel read. The set-up
// mode opens tunnels for a 4 KB file only and reports the median, the 95th
// percentile and the maximum of CreateTunnel to SE_OPEN.
//
//   engine_jingle_bench [runs]           (default 3)
//   engine_jingle_bench setup [runs]     (default 60)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchloop.h"
#include "p2p/session/session.h"
#include "p2p/session/sessionmanager.h"
#include "p2p/transport/p2ptransportchannel.h"
#include "tests/engine/jinglepeer.h"

namespace {

constexpr UINT32 kFileSize = 64u * 1024 * 1024;
constexpr UINT32 kSetupFileSize = 4096;
constexpr DWORD kChunk = 16384;

double MegabytesPerSecond(double seconds) {
    return seconds > 0 ? kFileSize / seconds / 1e6 : 0;
}

struct CEnd {
    CEnd() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CEnd() { CloseHandle(event); }
    std::function<void(HRESULT)> Setter() {
        return [this](HRESULT result) {
            error = result;
            time = Ticks();
            SetEvent(event);
        };
    }
    HANDLE event;
    std::atomic<HRESULT> error{-1};
    LONGLONG time = 0;
};

// The datagrams the receiving side's channels read, each counted as its
// session goes. The engine's channels are P2PTransportChannels, made by its
// BasicPortAllocator.
class CReceivedDatagrams : public p2p::has_slots<> {
public:
    void OnSessionDestroy(p2p::Session* session) {
        if (p2p::TransportChannel* channel = session->channel()) {
            count += static_cast<p2p::P2PTransportChannel*>(channel)->GetStats().datagramsReceived;
            ++sessions;
        }
    }
    std::atomic<uint64_t> count{0};
    std::atomic<int> sessions{0};  // counted so far
};

// What the receiving thread did for one file.
struct CReceiverFigures {
    double idleAfterMs = 0;  // from the last byte until no socket notice was queued
    // From the start of the tunnel until its session went.
    uint64_t emptyReads = 0;
    uint64_t datagrams = 0;
};

// Calls into `peer`'s thread until a call finds no socket notice queued
// there (the calls queue behind everything posted before them): the time
// of that call, or of the call made `limitMs` after `from`.
LONGLONG WaitForIdle(CJinglePeer* peer, LONGLONG from, double limitMs) {
    for (;;) {
        bool pending = true;
        LONGLONG at = Ticks();
        if (!peer->Call([&] {
                MSG msg;
                pending = PeekMessageW(&msg, peer->client()->socket_server()->hwnd(), WM_SOCKETEVENT,
                                       WM_SOCKETEVENT, PM_NOREMOVE) != 0;
                at = Ticks();
            }))
            return at;
        if (!pending || Seconds(at - from) * 1000 >= limitMs) return at;
    }
}

// One tunnel and one file through the engine; false on any failure.
// `receiver`, when given, gets the receiving thread's figures.
bool EngineRun(CJinglePeer* alice, CJinglePeer* bob, const std::wstring& source, const std::wstring& target,
               UINT32 size, double* openSeconds, double* transferSeconds, CReceiverFigures* receiver = nullptr) {
    CEnd sent, received;
    CReceivedDatagrams datagrams;
    uint64_t emptyBefore = 0;
    bob->Call([&] {
        emptyBefore = bob->client()->socket_server()->EmptyReads();
        bob->client()->session_manager()->SignalSessionDestroy.connect(&datagrams,
                                                                        &CReceivedDatagrams::OnSessionDestroy);
        bob->m_pReceive.reset();
        bob->m_pReceiveWatch.reset();
        bob->m_receivePath = target;
        bob->m_onReceiveStarted = [&](CPeerPump* pump, CStreamWatch*) { pump->m_onDone = received.Setter(); };
    });
    LONGLONG start = 0;
    bool started = false;
    const std::string description = "<file title=\"bench.bin\" size=\"" + std::to_string(size) + "\"/>";
    alice->Call([&] {
        alice->m_pSend.reset();
        alice->m_pSendWatch.reset();
        start = Ticks();
        started = alice->StartSend(p2p::Jid("bob@example.net/bench"), description, source, size);
        if (started) alice->m_pSend->m_onDone = sent.Setter();
    });
    bool ok = started && WaitEvent(received.event, 300000) && WaitEvent(sent.event, 300000);
    if (ok && receiver) {
        const LONGLONG idle = WaitForIdle(bob, received.time, 60000);
        receiver->idleAfterMs = Seconds(idle - received.time) * 1000;
        // The count comes when the session goes, after the close.
        for (int wait = 0; wait < 600 && datagrams.sessions == 0; ++wait) Sleep(100);
        receiver->datagrams = datagrams.count;
    }
    bob->Call([&] {
        if (receiver) receiver->emptyReads = bob->client()->socket_server()->EmptyReads() - emptyBefore;
        bob->client()->session_manager()->SignalSessionDestroy.disconnect(&datagrams);
    });
    if (!ok || sent.error != 0 || received.error != 0 || !SameFileBytes(source, target)) return false;
    *openSeconds = Seconds(alice->m_pSendWatch->openTime.QuadPart - start);
    *transferSeconds = Seconds(received.time - start);
    return true;
}

// The file through a loopback TCP connection, read and written in chunks.
bool TcpRun(const std::wstring& source, const std::wstring& target, double* seconds) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener);
        return false;
    }
    bool receivedAll = false;
    LONGLONG end = 0;
    std::thread receiver([&] {
        SOCKET s = accept(listener, nullptr, nullptr);
        HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        std::vector<char> buffer(kChunk);
        UINT32 total = 0;
        for (;;) {
            const int n = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
            if (n <= 0) break;
            DWORD written = 0;
            WriteFile(file, buffer.data(), static_cast<DWORD>(n), &written, nullptr);
            total += static_cast<UINT32>(n);
        }
        CloseHandle(file);
        closesocket(s);
        end = Ticks();
        receivedAll = total == kFileSize;
    });
    const LONGLONG start = Ticks();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    HANDLE file = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    std::vector<char> buffer(kChunk);
    DWORD read = 0;
    while (ok && ReadFile(file, buffer.data(), kChunk, &read, nullptr) && read > 0) {
        for (DWORD sentBytes = 0; ok && sentBytes < read;) {
            const int n = send(s, buffer.data() + sentBytes, static_cast<int>(read - sentBytes), 0);
            ok = n > 0;
            if (ok) sentBytes += static_cast<DWORD>(n);
        }
    }
    CloseHandle(file);
    shutdown(s, SD_SEND);
    receiver.join();
    closesocket(s);
    closesocket(listener);
    *seconds = Seconds(end - start);
    return ok && receivedAll && SameFileBytes(source, target);
}

// The value below which `share` of the sorted samples lie (nearest rank).
double Percentile(std::vector<double> samples, double share) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    size_t rank = static_cast<size_t>(share * static_cast<double>(samples.size()) + 0.999999);
    rank = std::min(std::max<size_t>(rank, 1), samples.size());
    return samples[rank - 1];
}

// Tunnel set-up only: a small file per tunnel, so the transfer is short.
int SetupRuns(CJinglePeer* alice, CJinglePeer* bob, int runs) {
    const std::wstring source = MakePatternFile(L"dromlet_setup_source.bin", kSetupFileSize);
    if (source.empty()) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 1;
    }
    const std::wstring target = source.substr(0, source.size() - 10) + L"target.bin";
    std::vector<double> opens;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        double open = 0, transfer = 0;
        if (EngineRun(alice, bob, source, target, kSetupFileSize, &open, &transfer))
            opens.push_back(open * 1000);
        else
            ++failures;
        DeleteFileW(target.c_str());
    }
    DeleteFileW(source.c_str());
    std::printf("tunnel set-up, CreateTunnel to SE_OPEN, %d runs, %d failed: median %.1f ms, 95th percentile %.1f ms, "
                "max %.1f ms\n",
                runs, failures, Percentile(opens, 0.5), Percentile(opens, 0.95), Percentile(opens, 1.0));
    return failures ? 1 : 0;
}

// The 64 MB file through the engine and through plain TCP, `runs` times.
int FileRuns(CJinglePeer* alice, CJinglePeer* bob, int runs) {
    const std::wstring source = MakePatternFile(L"dromlet_bench_source.bin", kFileSize);
    if (source.empty()) {
        std::fprintf(stderr, "cannot write the 64 MB source file\n");
        return 1;
    }
    const std::wstring target = source.substr(0, source.size() - 10) + L"target.bin";
    int failures = 0;
    std::printf("64 MB file, %d runs\n", runs);
    for (int run = 1; run <= runs; ++run) {
        double open = 0, transfer = 0, tcp = 0;
        CReceiverFigures receiver;
        if (EngineRun(alice, bob, source, target, kFileSize, &open, &transfer, &receiver)) {
            std::printf("run %d  engine: CreateTunnel to SE_OPEN %7.1f ms, to last byte %6.2f s = %6.1f MB/s\n", run,
                        open * 1000, transfer, MegabytesPerSecond(transfer));
            std::printf("       receiving thread: idle %.1f ms after the last byte; %llu empty reads for %llu "
                        "datagrams = %.3f per datagram\n",
                        receiver.idleAfterMs, (unsigned long long)receiver.emptyReads,
                        (unsigned long long)receiver.datagrams,
                        receiver.datagrams ? double(receiver.emptyReads) / double(receiver.datagrams) : 0.0);
        } else {
            std::printf("run %d  engine: failed\n", run);
            ++failures;
        }
        DeleteFileW(target.c_str());
        if (TcpRun(source, target, &tcp)) {
            std::printf("run %d  tcp copy:                                  %6.2f s = %6.1f MB/s\n", run, tcp,
                        MegabytesPerSecond(tcp));
        } else {
            std::printf("run %d  tcp copy: failed\n", run);
            ++failures;
        }
        DeleteFileW(target.c_str());
        std::fflush(stdout);
    }
    DeleteFileW(source.c_str());
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool setupOnly = argc > 1 && std::string(argv[1]) == "setup";
    const int runArg = setupOnly ? 2 : 1;
    const int runs = argc > runArg ? std::max(1, std::atoi(argv[runArg])) : (setupOnly ? 60 : 3);
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);

    CEngineSettings settings;
    settings.stunServer = "127.0.0.1";
    settings.allowLoopback = true;
    auto alice = std::make_unique<CJinglePeer>(L"alice@example.net/bench", settings);
    auto bob = std::make_unique<CJinglePeer>(L"bob@example.net/bench", settings);
    alice->ConnectTo(bob.get());
    bob->ConnectTo(alice.get());
    if (!alice->Start() || !bob->Start()) {
        std::fprintf(stderr, "cannot start the engines\n");
        return 1;
    }
    const int status = setupOnly ? SetupRuns(alice.get(), bob.get(), runs) : FileRuns(alice.get(), bob.get(), runs);
    alice->Stop();
    bob->Stop();
    alice.reset();
    bob.reset();
    WSACleanup();
    return status;
}
