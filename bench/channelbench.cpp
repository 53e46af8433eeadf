// Throughput and set-up latency of the peer-to-peer path on loopback, in
// one run and on one thread driven by window messages, as in the product:
//   (a) a plain WinSock TCP connection, 16 KiB sends;
//   (b) a one-way blast of raw 1200-byte UDP datagrams;
//   (c) the reliable stream with segments sized to the path MTU;
//   (d) the reliable stream with 1200-byte segments;
// and the time from the start of gathering to a writable path. For the
// streams it also gives the reads that found their socket empty per
// datagram read, and how long the thread still answered socket notices
// after the last byte.
#include "bench/benchloop.h"
#include "bench/channelpair.h"
#include "engine/win32msgsocketserver.h"
#include "p2p/base/asyncsocket.h"
#include "p2p/base/thread.h"
#include "tests/common/messagepump.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr uint64_t kBytes = 64ull * 1024 * 1024;
constexpr size_t kDatagram = 1200;

class CBench : public p2p::has_slots<> {
public:
    // The server and the thread point at each other. Members are built in declaration order, so
    // the server is handed the address of a thread that is not yet constructed.
    CBench() : m_server(&m_thread), m_thread(&m_server) {
        p2p::ThreadManager::SetCurrent(&m_thread);
        m_networks.set_allow_loopback(true);
        // One buffer serves as source and sink of the socket tests; no test looks at the bytes, so
        // reads may overwrite what is sent next.
        m_buffer.resize(65536, 0x5A);
    }
    // Runs before the members are destroyed, so the current-thread pointer is cleared while
    // m_thread still exists.
    ~CBench() { p2p::ThreadManager::SetCurrent(nullptr); }

    double Tcp();
    double Udp(uint64_t* received);
    // The figures of one stream transfer besides its rate.
    struct StreamFigures {
        double writableMs = 0;
        size_t segmentSize = 0;
        p2p::ReliableStream::Stats stats;
        uint64_t wakeups = 0;
        double emptyReadsPerDatagram = 0;
        double busyAfterMs = 0;
    };
    double Stream(size_t maxSegment, StreamFigures* figures);


private:
    Win32MsgSocketServer m_server;
    p2p::Thread m_thread;
    p2p::NetworkManager m_networks;
    std::vector<uint8_t> m_buffer;
};

// Lets lambdas handle socket signals, which connect to member functions of a has_slots object; an
// event whose function is unset is ignored.
class CSocketSlots : public p2p::has_slots<> {
public:
    std::function<void(p2p::AsyncSocket*)> onRead, onWrite, onConnect;
    void Attach(p2p::AsyncSocket* s) {
        s->SignalReadEvent.connect(this, &CSocketSlots::Read);
        s->SignalWriteEvent.connect(this, &CSocketSlots::Write);
        s->SignalConnectEvent.connect(this, &CSocketSlots::Connected);
    }
    void Read(p2p::AsyncSocket* s) { if (onRead) onRead(s); }
    void Write(p2p::AsyncSocket* s) { if (onWrite) onWrite(s); }
    void Connected(p2p::AsyncSocket* s) { if (onConnect) onConnect(s); }
};

// Both ends share this thread, so each handler must return for the other to run. If the deadline
// passes first, end stays 0, the span is not positive and Rate gives 0.
double CBench::Tcp() {
    std::unique_ptr<p2p::AsyncSocket> listener(m_server.CreateAsyncSocket(SOCK_STREAM));
    listener->Bind(p2p::SocketAddress("127.0.0.1", 0));
    listener->Listen(1);
    std::unique_ptr<p2p::AsyncSocket> client(m_server.CreateAsyncSocket(SOCK_STREAM)), accepted;
    CSocketSlots ls, cs, as;
    uint64_t sent = 0, received = 0;
    double start = 0, end = 0;
    auto send = [&](p2p::AsyncSocket* s) {
        // Serves both the connect and the write events; only the first call starts the clock, so
        // connecting is not timed.
        if (start == 0) start = Seconds();
        while (sent < kBytes) {
            const int n = s->Send(m_buffer.data(), 16384);
            if (n <= 0) return;
            // A short send adds less than 16384, so the total can end a little above kBytes; the
            // reader therefore tests with >=.
            sent += n;
        }
    };
    auto read = [&](p2p::AsyncSocket* s) {
        for (;;) {
            const int n = s->Recv(m_buffer.data(), m_buffer.size());
            if (n <= 0) return;
            received += n;
            if (received >= kBytes && end == 0) end = Seconds();
        }
    };
    ls.onRead = [&](p2p::AsyncSocket* s) {
        accepted.reset(s->Accept(nullptr));
        as.Attach(accepted.get());
        as.onRead = read;
    };
    ls.Attach(listener.get());
    cs.Attach(client.get());
    cs.onConnect = send;
    cs.onWrite = send;
    client->Connect(listener->GetLocalAddress());
    PumpUntil([&] { return end != 0; }, 120000);
    return Rate(received, end - start);
}

// A window procedure cannot capture, so Udp passes its sending step through this variable, set
// before the first WM_APP is posted.
std::function<bool()> s_send;

LRESULT CALLBACK SenderProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_APP) return DefWindowProcW(hwnd, msg, wp, lp);
    // One message posts the next, so at most one is pending, and the chain ends once the step
    // answers false.
    if (s_send()) PostMessageW(hwnd, WM_APP, 0, 0);
    return 0;
}

// The rate counts the bytes that arrived, up to the last arrival, so lost datagrams add nothing to
// it and the quiet wait at the end is left out.
double CBench::Udp(uint64_t* receivedOut) {
    std::unique_ptr<p2p::AsyncSocket> tx(m_server.CreateAsyncSocket(SOCK_DGRAM)), rx(m_server.CreateAsyncSocket(SOCK_DGRAM));
    tx->Bind(p2p::SocketAddress("127.0.0.1", 0));
    rx->Bind(p2p::SocketAddress("127.0.0.1", 0));
    rx->SetOption(p2p::Socket::OPT_RCVBUF, 2 * 1024 * 1024);
    const p2p::SocketAddress to = rx->GetLocalAddress();
    uint64_t sent = 0, received = 0;
    double start = Seconds(), last = start;
    CSocketSlots rs;
    rs.Attach(rx.get());
    rs.onRead = [&](p2p::AsyncSocket* s) {
        // The cap of 32 reads returns the thread to its queue, where the sender's next message
        // waits.
        for (int i = 0; i < 32; ++i) {
            const int n = s->RecvFrom(m_buffer.data(), m_buffer.size(), nullptr);
            if (n <= 0) return;
            received += n;
            last = Seconds();
        }
    };
    // The sender sends a few datagrams per window message it posts to
    // itself, so the receiver's socket messages queue up between them and
    // get their turn, as in the product.
    s_send = [&] {
        // 67,108,864 bytes take 55,925 datagrams, as 55,924 carry only 67,108,800; sent therefore
        // stops at 67,110,000. A failed send leaves sent alone and is tried again.
        for (int i = 0; i < 4 && sent < kBytes; ++i)
            if (tx->SendTo(m_buffer.data(), kDatagram, to) > 0) sent += kDatagram;
        return sent < kBytes;
    };
    WNDCLASSW wc{};
    wc.lpfnWndProc = SenderProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DromletBenchSender";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    PostMessageW(window, WM_APP, 0, 0);
    // The first test holds only if every datagram arrives. After a loss, the wait ends when all
    // are sent and nothing has come for half a second.
    PumpUntil([&] { return received >= kBytes || (sent >= kBytes && Seconds() - last > 0.5); }, 300000);
    DestroyWindow(window);
    *receivedOut = received;
    return Rate(received, last - start);
}

double CBench::Stream(size_t maxSegment, StreamFigures* figures) {
    CChannelPair pair(&m_networks, p2p::SocketAddress("127.0.0.1", 19302), maxSegment);
    figures->writableMs = pair.Connect();
    if (figures->writableMs < 0) return 0;
    // The server's count runs over its whole life, so its value after set-up is taken off. Both
    // channels read through this server, hence the division by the datagrams of both.
    const uint64_t emptyBefore = m_server.EmptyReads();
    const CChannelPair::Transfer transfer = pair.Run(kBytes, 300);
    figures->segmentSize = transfer.segmentSize;
    figures->stats = transfer.senderStats;
    figures->wakeups = transfer.timerWakeups;
    figures->busyAfterMs = transfer.busyAfterMs;
    if (transfer.datagramsRead > 0)
        figures->emptyReadsPerDatagram =
            static_cast<double>(m_server.EmptyReads() - emptyBefore) / static_cast<double>(transfer.datagramsRead);
    return transfer.rate;
}

void PrintStream(const char* name, double rate, const CBench::StreamFigures& f) {
    // Works the time back from the rate: 128 MB/s gives 64 / 128 = 0.5 s. A failed run has rate 0
    // and prints 0 segments a second.
    const double seconds = rate > 0 ? kBytes / (rate * 1024 * 1024) : 0;
    const p2p::ReliableStream::Stats& s = f.stats;
    std::printf("%s %8.1f MB/s  segment %zu bytes, %llu segments sent (%.0f/s), %llu retransmitted, %llu time-outs, "
                "%llu acks received, %llu timer wake-ups\n",
                name, rate, f.segmentSize, (unsigned long long)s.segments_sent,
                seconds > 0 ? s.segments_sent / seconds : 0.0, (unsigned long long)s.retransmissions,
                (unsigned long long)s.timeouts, (unsigned long long)s.segments_received,
                (unsigned long long)f.wakeups);
    std::printf("    %.3f empty reads per datagram read; socket notices answered for %.0f ms after the last byte\n",
                f.emptyReadsPerDatagram, f.busyAfterMs);
}

}  // namespace

int main() {
    CBench bench;
    const double tcp = bench.Tcp();
    std::printf("(a) TCP, 16 KiB sends:          %8.1f MB/s\n", tcp);
    uint64_t udpReceived = 0;
    const double udp = bench.Udp(&udpReceived);
    std::printf("(b) UDP, 1200-byte datagrams:   %8.1f MB/s  (%.1f%% of the datagrams arrived)\n", udp,
                100.0 * udpReceived / kBytes);

    CBench::StreamFigures figuresC, figuresD;
    const double c = bench.Stream(0, &figuresC);
    PrintStream("(c) stream, path MTU segments:", c, figuresC);
    const double d = bench.Stream(1200, &figuresD);
    PrintStream("(d) stream, 1200-byte segments:", d, figuresD);

    // TCP and raw UDP of the same run are the yardsticks: 220 MB/s against 400 prints 0.55, and a
    // yardstick of 0 prints 0 rather than dividing by it.
    std::printf("c/a = %.2f (aim 0.5)   d/b = %.2f (aim 0.8)\n", tcp > 0 ? c / tcp : 0, udp > 0 ? d / udp : 0);
    std::printf("gathering to writable: %.1f ms and %.1f ms (aim 50 ms)\n", figuresC.writableMs, figuresD.writableMs);
    return 0;
}
