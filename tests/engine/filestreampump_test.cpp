/*
 * Drives a file pump against a scripted stream, a fake clock and real temporary files, and checks
 * each transfer by what arrives at the other end. A test queues the stream's answers, starts the
 * pump and calls Fire, so the pump's code runs synchronously inside the event. Notifications land
 * in a log outside the pump, then run the test's hook, which may restart or delete the pump. The
 * fixture's thread and the pumps it times read the same clock, so stall time-outs fall due only
 * when a test moves time on through Advance.
 */
#include "engine/filestreampump.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "engine/enginesettings.h"
#include "p2p/base/thread.h"
#include "tests/engine/scriptedstream.h"

using p2p::SE_CLOSE;
using p2p::SE_OPEN;
using p2p::SE_READ;
using p2p::SE_WRITE;

namespace {

// Not zero, so a time-stamp that was left at zero differs from the start time. Tests that need
// exact moments set the clock to kStart plus an offset.
constexpr int64_t kStart = 100000;

// Time stands still until a test writes m_now, so each interval is exact to the millisecond and no
// test sleeps.
class CFakeClock : public p2p::Clock {
public:
    int64_t Milliseconds() override { return m_now; }
    int64_t m_now = kStart;
};

// What the pump told its item; kept outside the pump so that it can be read
// after the pump deleted itself.
struct PumpLog {
    // Ends are kept as lists, not as a last value, so a second notification of the same end shows
    // up as an extra entry.
    int progress = 0;
    std::vector<HRESULT> receiveDone;
    std::vector<HRESULT> sendDone;
};

using Results = std::vector<HRESULT>;

// What a Win32 or WinSock code ends a transfer with.
HRESULT Cause(DWORD code) { return HRESULT_FROM_WIN32(code); }

// A payload item's stand-in: records the notifications and lets a test act
// inside them. Made on the heap, its memory becomes inaccessible when it is
// deleted, so that any touch after a deletion from a notification crashes.
class CTestPump : public CFileStreamPump {
public:
    // The pump keeps the bare log pointer, so the log must be declared before the pump or
    // otherwise outlive it.
    explicit CTestPump(PumpLog* log, p2p::Clock* clock) : m_log(log) { SetClock(clock); }

    using CFileStreamPump::m_hFile;
    using CFileStreamPump::m_mode;
    using CFileStreamPump::m_nDone;
    using CFileStreamPump::m_nRate;
    using CFileStreamPump::m_nTotal;

    // VirtualAlloc gives the object pages of its own, which operator delete can then protect
    // without touching other heap data. Pumps declared as locals don't pass through here.
    static void* operator new(size_t size) {
        void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!p) throw std::bad_alloc();
        return p;
    }
    // The pages are made inaccessible but not released. Releasing them would let a later
    // allocation take the same address, and a late access to the dead pump could then go
    // unnoticed.
    static void operator delete(void* p, size_t size) {
        DWORD old;
        VirtualProtect(p, size, PAGE_NOACCESS, &old);
    }

    // Runs inside OnProgress, after the count. m_onDone below serves both the send and the receive
    // end.
    std::function<void()> m_onProgress;
    std::function<void()> m_onDone;

protected:
    // As in the two end handlers, the log is written before the hook runs. The hook may delete the
    // pump, so nothing may read a member, m_log included, after Run returns.
    void OnProgress() override {
        ++m_log->progress;
        Run(m_onProgress);
    }
    void OnReceiveDone(HRESULT result) override {
        m_log->receiveDone.push_back(result);
        Run(m_onDone);
    }
    void OnSendDone(HRESULT result) override {
        m_log->sendDone.push_back(result);
        Run(m_onDone);
    }

private:
    // A copy runs, since the hook may delete the pump that holds it.
    static void Run(const std::function<void()>& hook) {
        // Calling an empty std::function would throw, and most tests set no hook.
        if (!hook) return;
        // The copy also covers a hook that clears itself while running, as the restart test does
        // by setting m_onDone to nullptr.
        std::function<void()> copy = hook;
        copy();
    }

    PumpLog* m_log;
};

// Makes bytes that depend on their position, so a lost, repeated or misplaced chunk changes the
// comparison. The i / 251 term breaks the 256-byte period the product alone would have: with seed
// 0, byte 0 is 0 but byte 16384 is 65, so a second chunk read from the file's start again is
// noticed. Different seeds tell pieces or files apart.
std::vector<char> Pattern(size_t size, int seed = 0) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xFF);
    return bytes;
}

// The caller must keep from + count within the vector, as nothing checks it. A count of 0 gives an
// empty vector.
std::vector<char> Slice(const std::vector<char>& bytes, size_t from, size_t count) {
    return std::vector<char>(bytes.begin() + from, bytes.begin() + from + count);
}

// Locals of a test body, the pumps among them, are destroyed before TearDown runs. Their file
// handles are closed by then, so the temporary files can be deleted, and the current thread is
// still set while a pump is destroyed.
class FileStreamPumpTest : public ::testing::Test {
protected:
    // The engine's thread, on the pump's clock, carries the stall checks.
    void SetUp() override {
        // The thread must measure delays on the pump's clock. On real time, a stall check would
        // not fall due when Advance moves the fake clock.
        m_thread.set_clock(&m_clock);
        p2p::ThreadManager::SetCurrent(&m_thread);
    }
    void TearDown() override {
        // Cleared before m_thread is destroyed with the fixture, so the thread manager is not left
        // with a dangling pointer.
        p2p::ThreadManager::SetCurrent(nullptr);
        for (const CString& path : m_paths) DeleteFileW(path);
    }

    // Moves the clock on by `ms` and runs what fell due on the way.
    void Advance(int64_t ms) {
        // The end is fixed up front, since m_now itself moves inside the loop.
        const int64_t until = m_clock.m_now + ms;
        for (;;) {
            const int delay = m_thread.GetDelay();
            // A negative delay means that nothing is queued. A message due exactly at the end
            // still runs: from 100000 with a delay of 5000, Advance(4999) stops short of 105000,
            // and a following Advance(1) dispatches it.
            if (delay < 0 || m_clock.m_now + delay > until) break;
            // Jumps to the due moment, not to the end, so the handler sees the time it asked for
            // and anything it queues again is counted from there.
            m_clock.m_now += delay;
            p2p::Message msg;
            // A wait of 0 keeps Get from blocking on real time. Messages queued by the handler are
            // picked up by the next pass.
            if (m_thread.Get(&msg, 0)) m_thread.Dispatch(&msg);
        }
        // Covers the rest of the span after the last message, or all of it if none was due.
        m_clock.m_now = until;
    }

    // A fresh path in the temporary folder, deleted after the test.
    CString TempPath() {
        wchar_t folder[MAX_PATH];
        wchar_t name[MAX_PATH];
        EXPECT_NE(0u, GetTempPathW(MAX_PATH, folder));
        // With 0 as its number the call picks a unique name and also creates the file, empty.
        // Every path from here therefore exists already when a pump opens it.
        EXPECT_NE(0u, GetTempFileNameW(folder, L"pmp", 0, name));
        // Recorded so that TearDown deletes the file even when a later assertion ends the test
        // early.
        m_paths.push_back(name);
        return name;
    }

    CString FileWith(const std::vector<char>& bytes) {
        const CString path = TempPath();
        // CREATE_ALWAYS replaces the empty file that TempPath left. The handle shares nothing, so
        // it has to be closed before a pump can open the path.
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        CloseHandle(file);
        return path;
    }

    static std::vector<char> Contents(const CString& path) {
        // Sharing both read and write lets the file be read even while another handle has it open
        // for writing.
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, file);
        std::vector<char> bytes(GetFileSize(file, nullptr));
        DWORD read = 0;
        // An empty file needs no read, and data() of an empty vector may be null.
        if (!bytes.empty()) {
            EXPECT_TRUE(ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr));
        }
        CloseHandle(file);
        return bytes;
    }

    // Nobody else holds the file open.
    static bool IsClosed(const CString& path) {
        // Asking for no sharing makes the open fail while another handle is reading or writing the
        // file. A missing file gives false as well, so the path must exist.
        HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
        return true;
    }

    // A pump sending `bytes`, their size as the total, through `stream`.
    void StartSending(CTestPump& pump, const std::vector<char>& bytes, CScriptedStream* stream) {
        // The total goes in before the start, as the size the transfer is measured against. A
        // failed ASSERT here leaves only this helper; the calling test goes on.
        pump.m_nTotal = static_cast<UINT32>(bytes.size());
        ASSERT_TRUE(pump.StartSend(FileWith(bytes), stream));
    }

    // Declared before the thread that points to it, so it is destroyed after the thread.
    CFakeClock m_clock;
    p2p::Thread m_thread{nullptr};
    PumpLog m_log;
    std::vector<CString> m_paths;
};

// *** Sending ***

TEST_F(FileStreamPumpTest, SendsTheFileInChunksWhenTheStreamIsWritable) {
    const std::vector<char> data = Pattern(40000);
    CTestPump pump(&m_log, &m_clock);
    bool deleted = false;
    auto* stream = new CScriptedStream(&deleted);
    // Three steps are needed because 40000 bytes go out as 16384 + 16384 + 7232. One write event
    // is expected to carry all three, without waiting for another event between them.
    for (int i = 0; i < 3; ++i) stream->m_writes.push_back(StreamStep::AcceptUpTo(16384));
    StartSending(pump, data, stream);
    EXPECT_EQ(ModeSending, pump.m_mode);

    stream->Fire(SE_OPEN);
    stream->Fire(SE_READ);
    EXPECT_EQ(0, stream->m_writeCalls);  // only SE_WRITE moves bytes

    stream->Fire(SE_WRITE);
    EXPECT_EQ(Results{S_OK}, m_log.sendDone);
    EXPECT_EQ(data, stream->m_accepted);
    EXPECT_EQ(3, stream->m_writeCalls);
    EXPECT_EQ(16384u, stream->m_largestRequest);
    EXPECT_EQ(1, stream->m_closes);
    // The end is reached inside the stream's own event, so the stream is closed but stays alive
    // with the pump. The events fired further down rely on that.
    EXPECT_FALSE(deleted);
    EXPECT_EQ(ModeIdle, pump.m_mode);
    EXPECT_EQ(INVALID_HANDLE_VALUE, pump.m_hFile);

    // The end is told once; a late close or write changes nothing.
    stream->Fire(SE_CLOSE);
    stream->Fire(SE_WRITE | SE_CLOSE);
    EXPECT_EQ(1u, m_log.sendDone.size());
    EXPECT_TRUE(m_log.receiveDone.empty());
}

TEST_F(FileStreamPumpTest, EmptyFileEndsAtTheFirstWriteEvent) {
    CTestPump pump(&m_log, &m_clock);
    auto* stream = new CScriptedStream;
    // File and total are both 0 bytes, so there is nothing to write. The success still waits for
    // the first SE_WRITE and is not told from within StartSend.
    StartSending(pump, {}, stream);
    stream->Fire(SE_WRITE);
    EXPECT_EQ(Results{S_OK}, m_log.sendDone);
    EXPECT_EQ(0, stream->m_writeCalls);
    EXPECT_EQ(1, stream->m_closes);
}

TEST_F(FileStreamPumpTest, PartialWritesResumeAtTheFilePosition) {
    const std::vector<char> data = Pattern(20000);
    CTestPump pump(&m_log, &m_clock);
    auto* stream = new CScriptedStream;
    // The stream takes less than it is offered twice, then blocks, which leaves 1000 + 5000 = 6000
    // bytes sent in one event.
    stream->m_writes = {StreamStep::AcceptUpTo(1000), StreamStep::AcceptUpTo(5000), StreamStep::Blocked()};
    StartSending(pump, data, stream);

    stream->Fire(SE_WRITE);
    EXPECT_EQ(6000u, pump.m_nDone);
    // The file position must match what the stream took, not what was read from disk. If a chunk
    // was read and only 1000 bytes of it accepted, the rest has to be read again, or the receiver
    // would get a gap.
    EXPECT_EQ(6000u, SetFilePointer(pump.m_hFile, 0, nullptr, FILE_CURRENT));
    EXPECT_EQ(Slice(data, 0, 6000), stream->m_accepted);
    EXPECT_TRUE(m_log.sendDone.empty());

    // The remaining 14000 bytes fit into one chunk, so a single step finishes the file.
    stream->m_writes = {StreamStep::AcceptUpTo(16384)};
    stream->Fire(SE_WRITE);
    EXPECT_EQ(data, stream->m_accepted);
    EXPECT_EQ(Results{S_OK}, m_log.sendDone);
}

TEST_F(FileStreamPumpTest, SendEndsWithTheStreamsError) {
    // The failure comes after 1000 of 5000 bytes, in the middle of a transfer. An error without a
    // code and an end of stream both have to yield a real failure code, here ERROR_BROKEN_PIPE,
    // since a code of 0 would read as success.
    const struct {
        const char* name;
        StreamStep step;
        HRESULT result;
    } cases[] = {
        {"error with a code", StreamStep::Failed(p2p::kErrorReset), Cause(WSAECONNRESET)},
        {"error without a code", StreamStep::Failed(0), Cause(ERROR_BROKEN_PIPE)},
        {"end of stream", StreamStep::Ended(), Cause(ERROR_BROKEN_PIPE)},
    };
    for (const auto& c : cases) {
        // A log per case, so the comparison with a one-element list sees this case's end only.
        PumpLog log;
        CTestPump pump(&log, &m_clock);
        auto* stream = new CScriptedStream;
        stream->m_writes = {StreamStep::AcceptUpTo(1000), c.step};
        StartSending(pump, Pattern(5000), stream);
        stream->Fire(SE_WRITE);
        EXPECT_EQ(Results{c.result}, log.sendDone) << c.name;
        EXPECT_EQ(1, stream->m_closes) << c.name;
        EXPECT_EQ(ModeIdle, pump.m_mode) << c.name;
    }
}

// A close before the end tells the item why: the stream's error, or, for a
// graceful close, that the transfer is incomplete.
TEST_F(FileStreamPumpTest, EarlyCloseEndsWithItsCause) {
    // Each direction gets a graceful close and one with an error, both alone and, for some,
    // together with a data event. The combined events check that the data part does not swallow
    // the close or its cause.
    const struct {
        bool send;
        int events;
        int error;
        HRESULT result;
    } cases[] = {
        {true, SE_CLOSE, 0, DROMLET_E_TRANSFER_INCOMPLETE},
        {true, SE_WRITE | SE_CLOSE, 0, DROMLET_E_TRANSFER_INCOMPLETE},
        {true, SE_CLOSE, p2p::kErrorReset, Cause(WSAECONNRESET)},
        {true, SE_WRITE | SE_CLOSE, p2p::kErrorTimedOut, Cause(WSAETIMEDOUT)},
        {false, SE_CLOSE, 0, DROMLET_E_TRANSFER_INCOMPLETE},
        {false, SE_CLOSE, p2p::kErrorAborted, Cause(WSAECONNABORTED)},
        {false, SE_READ | SE_CLOSE, p2p::kErrorTimedOut, Cause(WSAETIMEDOUT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.send << " " << c.events << " " << c.error);
        PumpLog log;
        CTestPump pump(&log, &m_clock);
        auto* stream = new CScriptedStream;
        if (c.send) {
            // Leaves 4000 of 5000 bytes outstanding when the close arrives. The receiving branch
            // below does the same with 1000 bytes read.
            stream->m_writes = {StreamStep::AcceptUpTo(1000), StreamStep::Blocked()};
            StartSending(pump, Pattern(5000), stream);
            stream->Fire(SE_WRITE);
        } else {
            pump.m_nTotal = 5000;
            ASSERT_TRUE(pump.StartReceive(TempPath(), stream));
            stream->m_reads = {StreamStep::DeliverBytes(Pattern(1000))};
            stream->Fire(SE_READ);
        }
        stream->Fire(c.events, c.error);
        EXPECT_EQ(Results{c.result}, c.send ? log.sendDone : log.receiveDone);
        EXPECT_EQ(ModeIdle, pump.m_mode);
        EXPECT_EQ(1, stream->m_closes);
    }
}

// The friend expects the described size; a file that changed since then
// must not end as a success on this side.
TEST_F(FileStreamPumpTest, SendOfAFileThatChangedSizeEndsInAnError) {
    // The total is set apart from the file's real size. With 3000 bytes for a total of 4000 the
    // file runs out early; with 40000 for 20000 there is data left once the total is reached, and
    // that must not count as S_OK.
    const struct {
        const char* name;
        size_t fileSize;
        UINT32 total;
        HRESULT result;
    } cases[] = {
        {"shrunk", 3000, 4000, Cause(ERROR_HANDLE_EOF)},
        {"grown", 40000, 20000, Cause(ERROR_INVALID_DATA)},
    };
    for (const auto& c : cases) {
        PumpLog log;
        CTestPump pump(&log, &m_clock);
        auto* stream = new CScriptedStream;
        for (int i = 0; i < 3; ++i) stream->m_writes.push_back(StreamStep::AcceptUpTo(16384));
        const std::vector<char> data = Pattern(c.fileSize);
        pump.m_nTotal = c.total;
        ASSERT_TRUE(pump.StartSend(FileWith(data), stream));
        stream->Fire(SE_WRITE);
        EXPECT_EQ(Results{c.result}, log.sendDone) << c.name;
        // Even from a grown file, the friend gets no more than the announced total, and what was
        // sent is a true prefix of the file.
        EXPECT_LE(stream->m_accepted.size(), c.total) << c.name;
        EXPECT_EQ(Slice(data, 0, stream->m_accepted.size()), stream->m_accepted) << c.name;
    }
}

// *** Receiving ***

TEST_F(FileStreamPumpTest, ReceivesIntoTheFileUntilTheAnnouncedSize) {
    const std::vector<char> data = Pattern(40000, 7);
    const CString path = TempPath();
    CTestPump pump(&m_log, &m_clock);
    auto* stream = new CScriptedStream;
    pump.m_nTotal = 40000;
    ASSERT_TRUE(pump.StartReceive(path, stream));
    EXPECT_EQ(ModeReceiving, pump.m_mode);
    // Starting opens the file but reads nothing; the first read waits for SE_READ.
    EXPECT_EQ(0, stream->m_readCalls);

    stream->m_reads = {StreamStep::DeliverBytes(Slice(data, 0, 30000))};
    stream->Fire(SE_READ);
    EXPECT_EQ(30000u, pump.m_nDone);
    EXPECT_EQ(16384u, stream->m_largestRequest);
    EXPECT_EQ(3, stream->m_readCalls);  // 16384 + 13616, then blocked
    EXPECT_TRUE(m_log.receiveDone.empty());

    // The item finds the file complete and closed, so it can load it at once.
    bool closedAtTheEnd = false;
    // Checked from inside the notification, because a check after Fire returns could not tell a
    // file closed before the notification from one closed just after it.
    pump.m_onDone = [&] { closedAtTheEnd = IsClosed(path); };
    stream->m_reads = {StreamStep::DeliverBytes(Slice(data, 30000, 10000))};
    stream->Fire(SE_READ);
    EXPECT_EQ(Results{S_OK}, m_log.receiveDone);
    EXPECT_TRUE(closedAtTheEnd);
    EXPECT_EQ(data, Contents(path));
    EXPECT_EQ(1, stream->m_closes);
    EXPECT_TRUE(m_log.sendDone.empty());

    // The sender's close, when it comes, changes nothing.
    stream->Fire(SE_READ | SE_CLOSE);
    EXPECT_EQ(1u, m_log.receiveDone.size());
}

// The announced size ends a receive, with or without the sender's close;
// short of it only a close does, and past it the receive fails.
TEST_F(FileStreamPumpTest, ReceiveSucceedsOnlyWithExactlyTheTotal) {
    // How the stream behaves after the last piece: silent, closed in a later event, closed in the
    // same event as the data, or a read that returns end of stream.
    enum End { NoClose, CloseEvent, CloseWithData, EndOfStream };
    // The total is 1000 throughout, so 600 + 400 succeeds, 600 + 399 is short and 600 + 401 is
    // over. The excess is tried both in a read of its own and within the read that crosses the
    // limit, since a pump could miss either.
    const struct {
        const char* name;
        std::vector<size_t> pieces;
        End end;
        HRESULT result;
    } cases[] = {
        {"exact, no close", {600, 400}, NoClose, S_OK},
        {"exact, then closed", {600, 400}, CloseEvent, S_OK},
        {"exact, closed with the data", {600, 400}, CloseWithData, S_OK},
        {"exact, then end of stream", {600, 400}, EndOfStream, S_OK},
        {"one byte short", {600, 399}, CloseEvent, DROMLET_E_TRANSFER_INCOMPLETE},
        {"one byte short, end of stream", {999}, EndOfStream, DROMLET_E_TRANSFER_INCOMPLETE},
        {"one byte over", {600, 401}, CloseEvent, Cause(ERROR_INVALID_DATA)},
        {"one byte over in the same read", {1001}, NoClose, Cause(ERROR_INVALID_DATA)},
        {"far over", {16384, 16384}, CloseEvent, Cause(ERROR_INVALID_DATA)},
    };
    for (const auto& c : cases) {
        PumpLog log;
        const CString path = TempPath();
        CTestPump pump(&log, &m_clock);
        auto* stream = new CScriptedStream;
        pump.m_nTotal = 1000;
        ASSERT_TRUE(pump.StartReceive(path, stream));
        std::vector<char> sent;
        int seed = 0;
        for (size_t size : c.pieces) {
            // A new seed for each piece makes swapped or repeated pieces differ.
            std::vector<char> piece = Pattern(size, ++seed);
            sent.insert(sent.end(), piece.begin(), piece.end());
            stream->m_reads.push_back(StreamStep::DeliverBytes(piece));
        }
        if (c.end == EndOfStream) stream->m_reads.push_back(StreamStep::Ended());
        stream->Fire(c.end == CloseWithData ? SE_READ | SE_CLOSE : SE_READ);
        // In the exact and the oversized cases the transfer has already ended here, so this close
        // must add neither a result nor a second Close on the stream.
        if (c.end == CloseEvent) stream->Fire(SE_CLOSE);

        EXPECT_EQ(Results{c.result}, log.receiveDone) << c.name;
        EXPECT_EQ(ModeIdle, pump.m_mode) << c.name;
        EXPECT_EQ(1, stream->m_closes) << c.name;
        const std::vector<char> written = Contents(path);
        EXPECT_LE(written.size(), 1000u) << c.name;  // never more than described
        // Whatever the outcome, the file holds the beginning of what was sent, unaltered and in
        // order.
        EXPECT_EQ(Slice(sent, 0, written.size()), written) << c.name;
    }
}

TEST_F(FileStreamPumpTest, ReceiveEndsWithTheStreamsError) {
    CTestPump pump(&m_log, &m_clock);
    auto* stream = new CScriptedStream;
    pump.m_nTotal = 1000;
    ASSERT_TRUE(pump.StartReceive(TempPath(), stream));
    // Stops at 100 of 1000 bytes, so the reported result has to come from the stream's error and
    // not from the missing bytes.
    stream->m_reads = {StreamStep::DeliverBytes(Pattern(100)), StreamStep::Failed(p2p::kErrorTimedOut)};
    stream->Fire(SE_READ);
    EXPECT_EQ(Results{Cause(WSAETIMEDOUT)}, m_log.receiveDone);
    EXPECT_EQ(1, stream->m_closes);
}

TEST_F(FileStreamPumpTest, ReceiveEndsWithTheErrorOfAFailedFileWrite) {
    const CString path = TempPath();
    CTestPump pump(&m_log, &m_clock);
    auto* stream = new CScriptedStream;
    pump.m_nTotal = 1000;
    ASSERT_TRUE(pump.StartReceive(path, stream));
    // A handle that cannot write stands in for a failing disk.
    HANDLE writable = pump.m_hFile;
    // The pump still has the file open for writing, so this open must share write access or it
    // would fail.
    pump.m_hFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, pump.m_hFile);
    // The pump closes only the handle it now holds; the one it opened has to be closed here.
    CloseHandle(writable);

    stream->m_reads = {StreamStep::DeliverBytes(Pattern(100))};
    stream->Fire(SE_READ);
    // WriteFile on a read-only handle fails with access denied, and that system error is to reach
    // the item unchanged.
    EXPECT_EQ(Results{Cause(ERROR_ACCESS_DENIED)}, m_log.receiveDone);
    EXPECT_EQ(INVALID_HANDLE_VALUE, pump.m_hFile);
    EXPECT_EQ(1, stream->m_closes);
}

// A file that takes only part of a write (a full disk) ends the receive.
TEST_F(FileStreamPumpTest, ReceiveEndsWhenTheFileTakesOnlyPartOfAWrite) {
    CTestPump pump(&m_log, &m_clock);
    auto* stream = new CScriptedStream;
    // Far above the 16384 bytes delivered, so reaching the total cannot be what ends the receive.
    pump.m_nTotal = 100000;
    ASSERT_TRUE(pump.StartReceive(TempPath(), stream));
    // A non-blocking pipe with a small buffer writes what fits and says so.
    const wchar_t name[] = L"\\\\.\\pipe\\dromlet-pump-short-write";
    HANDLE server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                                     1024, 1024, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, server);
    HANDLE client = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, client);
    // In this mode a write that doesn't fit returns success with a smaller count. A waiting pipe
    // would block the test, as nothing reads from the server end.
    DWORD mode = PIPE_NOWAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));
    // The file opened by StartReceive is released before its handle is overwritten. From then on
    // the pump owns the client end and closes it with the transfer.
    CloseHandle(pump.m_hFile);
    pump.m_hFile = client;

    stream->m_reads = {StreamStep::DeliverBytes(Pattern(16384))};
    stream->Fire(SE_READ);
    // The short write itself succeeded, so there is no system error to pass on; the result is
    // expected to be ERROR_DISK_FULL.
    EXPECT_EQ(Results{Cause(ERROR_DISK_FULL)}, m_log.receiveDone);
    EXPECT_EQ(INVALID_HANDLE_VALUE, pump.m_hFile);
    // The server end belongs to the test and must stay open until the write has happened.
    CloseHandle(server);
}

// *** Starting, restarting and closing ***

TEST_F(FileStreamPumpTest, FailedStartLeavesTheStreamWithTheCaller) {
    const struct {
        const char* name;
        bool send;
        CString path;
    } cases[] = {
        {"missing file", true, L"C:\\no such folder\\missing.bin"},
        {"folder cannot hold the file", false, L"C:\\no such folder\\received.bin"},
    };
    for (const auto& c : cases) {
        PumpLog log;
        CTestPump pump(&log, &m_clock);
        bool deleted = false;
        // The stream is a local on purpose: a pump that took ownership despite the failed start
        // would delete memory that did not come from the heap.
        CScriptedStream stream(&deleted);
        EXPECT_FALSE(c.send ? pump.StartSend(c.path, &stream) : pump.StartReceive(c.path, &stream)) << c.name;
        EXPECT_EQ(ModeIdle, pump.m_mode) << c.name;
        EXPECT_EQ(INVALID_HANDLE_VALUE, pump.m_hFile) << c.name;
        stream.Fire(SE_WRITE | SE_READ | SE_CLOSE);  // not connected
        EXPECT_EQ(0, stream.m_closes + stream.m_readCalls + stream.m_writeCalls) << c.name;
        EXPECT_TRUE(log.sendDone.empty() && log.receiveDone.empty()) << c.name;
    }
    // A null stream is refused too, although this path could be opened.
    CTestPump pump(&m_log, &m_clock);
    EXPECT_FALSE(pump.StartReceive(TempPath(), nullptr));
}

TEST_F(FileStreamPumpTest, RestartClosesAndDeletesTheOldStreamWithoutNotifying) {
    const CString first = TempPath();
    CTestPump pump(&m_log, &m_clock);
    bool oldDeleted = false;
    auto* old = new CScriptedStream(&oldDeleted);
    pump.m_nTotal = 1000;
    ASSERT_TRUE(pump.StartReceive(first, old));
    old->m_reads = {StreamStep::DeliverBytes(Pattern(300))};
    old->Fire(SE_READ);

    const CString second = TempPath();
    auto* stream = new CScriptedStream;
    // This restart comes from outside any event of the old stream, which is expected to be deleted
    // by the time the call returns. The count goes back to 0, while m_nTotal keeps its 1000 for
    // the second file.
    ASSERT_TRUE(pump.StartReceive(second, stream));
    EXPECT_TRUE(oldDeleted);
    EXPECT_TRUE(IsClosed(first));
    EXPECT_EQ(0u, pump.m_nDone);
    EXPECT_TRUE(m_log.receiveDone.empty());

    const std::vector<char> data = Pattern(1000, 3);
    stream->m_reads = {StreamStep::DeliverBytes(data)};
    stream->Fire(SE_READ | SE_CLOSE);
    EXPECT_EQ(Results{S_OK}, m_log.receiveDone);
    EXPECT_EQ(data, Contents(second));
}

TEST_F(FileStreamPumpTest, RestartFromTheEndNotificationKeepsTheNewTransfer) {
    const std::vector<char> next = Pattern(3000, 5);
    const CString nextPath = FileWith(next);
    // Two ways to end the first transfer: 100 bytes go out whole in the write event, or 16384 of
    // 20000 are sent and a close cuts off the rest.
    for (int endEvent : {SE_WRITE, SE_CLOSE}) {
        PumpLog log;
        CTestPump pump(&log, &m_clock);
        bool oldDeleted = false;
        auto* old = new CScriptedStream(&oldDeleted);
        old->m_writes = {StreamStep::AcceptUpTo(16384)};
        StartSending(pump, endEvent == SE_WRITE ? Pattern(100) : Pattern(20000), old);
        auto* stream = new CScriptedStream;
        pump.m_onDone = [&] {
            // Cleared first, or the end of the second transfer would start a third one.
            pump.m_onDone = nullptr;
            pump.m_nTotal = static_cast<UINT32>(next.size());
            EXPECT_TRUE(pump.StartSend(nextPath, stream));
        };
        old->Fire(SE_WRITE);
        // Only the cut-off case may touch the old stream again. In the other one the restart
        // happened during the first Fire and the old stream is gone.
        if (endEvent == SE_CLOSE) old->Fire(SE_CLOSE);
        EXPECT_TRUE(oldDeleted) << endEvent;
        // The hook returns into the pump code that was ending the old transfer. Any clean-up done
        // there after the notification would hit the new transfer, by resetting its mode or
        // closing its stream.
        EXPECT_EQ(ModeSending, pump.m_mode) << endEvent;
        EXPECT_EQ(0, stream->m_closes) << endEvent;

        stream->m_writes = {StreamStep::AcceptUpTo(16384)};
        stream->Fire(SE_WRITE);
        EXPECT_EQ(next, stream->m_accepted) << endEvent;
        // One end for each transfer. The first may be a failure, depending on the case, but the
        // last has to be S_OK.
        EXPECT_EQ(2u, log.sendDone.size()) << endEvent;
        EXPECT_EQ(0, log.sendDone.back()) << endEvent;
    }
}

TEST_F(FileStreamPumpTest, RestartWithTheKeptStreamKeepsIt) {
    CTestPump pump(&m_log, &m_clock);
    bool deleted = false;
    auto* stream = new CScriptedStream(&deleted);
    StartSending(pump, {}, stream);
    stream->Fire(SE_WRITE);
    ASSERT_EQ(Results{S_OK}, m_log.sendDone);

    const std::vector<char> data = Pattern(500);
    pump.m_nTotal = 500;
    // The stream the pump kept from its first transfer is passed in again. Deleting the old stream
    // without comparing the two pointers would leave the new transfer with a dead one.
    ASSERT_TRUE(pump.StartSend(FileWith(data), stream));
    EXPECT_FALSE(deleted);
    stream->m_writes = {StreamStep::AcceptUpTo(16384)};
    stream->Fire(SE_WRITE);
    EXPECT_EQ(data, stream->m_accepted);
    // The inner parentheses keep the preprocessor from splitting the list at its comma.
    EXPECT_EQ((Results{S_OK, S_OK}), m_log.sendDone);
}

TEST_F(FileStreamPumpTest, CloseWhenIdleClosesNothingAndAfterAnEndOnlyTheKeptStream) {
    CTestPump idle(&m_log, &m_clock);
    // Close has to cope with a pump that was never started and has neither stream nor file.
    idle.Close();
    EXPECT_EQ(ModeIdle, idle.m_mode);

    CTestPump pump(&m_log, &m_clock);
    bool deleted = false;
    auto* stream = new CScriptedStream(&deleted);
    StartSending(pump, {}, stream);
    stream->Fire(SE_WRITE);
    EXPECT_EQ(1, stream->m_closes);
    // The first close came with the end of the transfer. This explicit one reaches the kept stream
    // again, giving two, but neither deletes it nor reports another end.
    pump.Close();
    EXPECT_EQ(2, stream->m_closes);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(Results{S_OK}, m_log.sendDone);
}

TEST_F(FileStreamPumpTest, DestructionClosesTheFileAndDeletesTheStream) {
    const CString path = TempPath();
    bool deleted = false;
    {
        CTestPump pump(&m_log, &m_clock);
        pump.m_nTotal = 1000;
        ASSERT_TRUE(pump.StartReceive(path, new CScriptedStream(&deleted)));
        // Shows that IsClosed can tell the difference: it is false during the receive and true
        // once the pump is gone.
        EXPECT_FALSE(IsClosed(path));
    }
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(IsClosed(path));
    // Destroying a running pump tells no end, as the item would be called while its base class is
    // being torn down.
    EXPECT_TRUE(m_log.receiveDone.empty());
}

// The item may go away inside any notification (the user removed it); the
// pump must not touch itself afterwards.
TEST_F(FileStreamPumpTest, PumpDeletedInsideANotification) {
    enum Where { InProgress, InSendEnd, InCloseEnd, InErrorEnd };
    for (Where where : {InProgress, InSendEnd, InCloseEnd, InErrorEnd}) {
        PumpLog log;
        CFakeClock clock;
        // On the heap, so the page protection in operator delete turns any later access into a
        // crash.
        auto* pump = new CTestPump(&log, &clock);
        bool deleted = false;
        auto* stream = new CScriptedStream(&deleted);
        if (where == InSendEnd) {
            stream->m_writes = {StreamStep::AcceptUpTo(16384)};
            StartSending(*pump, Pattern(1000), stream);
            // The pointer is captured by value. Its copy in the hook is all that is needed, and
            // Run keeps the hook alive during the deletion.
            pump->m_onDone = [pump] { delete pump; };
            stream->Fire(SE_WRITE);
        } else {
            // Short of the total, so that the data alone does not end it.
            pump->m_nTotal = where == InProgress ? 2000 : 1000;
            ASSERT_TRUE(pump->StartReceive(TempPath(), stream));
            stream->m_reads = {StreamStep::DeliverBytes(Pattern(1000))};
            if (where == InErrorEnd) stream->m_reads.push_back(StreamStep::Failed(p2p::kErrorReset));
            // Both hooks delete the pump, and whichever runs first is the last, since the pump is
            // then gone.
            pump->m_onProgress = pump->m_onDone = [pump] { delete pump; };
            // Enough time for a progress notification to be due, which the InProgress case depends
            // on.
            clock.m_now += 500;
            // With SE_READ and SE_CLOSE in one event, the close is still outstanding when the
            // progress hook deletes the pump. It must no longer reach the pump, so receiveDone
            // stays empty in that case.
            stream->Fire(where == InCloseEnd ? SE_CLOSE : SE_READ | SE_CLOSE);
        }
        // Deleting the pump deletes its stream as well, even from inside that stream's own event.
        EXPECT_TRUE(deleted) << where;
        EXPECT_EQ(where == InProgress ? 1 : 0, log.progress) << where;
        EXPECT_EQ(where == InSendEnd ? 1u : 0u, log.sendDone.size()) << where;
        EXPECT_EQ(where == InCloseEnd || where == InErrorEnd ? 1u : 0u, log.receiveDone.size()) << where;
    }
}

// *** Transfers that stop moving ***

// A peer that keeps the tunnel up but sends nothing, or a tunnel that never
// opens, ends the transfer once no byte moved for the stall time-out.
TEST_F(FileStreamPumpTest, TransferWithoutProgressEndsAfterTheStallTimeout) {
    // A receive and a send that stop after some bytes, and a send that gets no event at all, so
    // that its time-out can only run from the start.
    enum Kind { ReceiveStalls, SendNeverOpens, SendBlocked };
    for (Kind kind : {ReceiveStalls, SendNeverOpens, SendBlocked}) {
        SCOPED_TRACE(kind);
        PumpLog log;
        CTestPump pump(&log, &m_clock);
        pump.SetStallTimeout(5000);
        bool deleted = false;
        auto* stream = new CScriptedStream(&deleted);
        // Bytes move now and then, each time within the time-out.
        std::function<void()> move;
        if (kind == ReceiveStalls) {
            pump.m_nTotal = 100000;
            ASSERT_TRUE(pump.StartReceive(TempPath(), stream));
            move = [&] {
                stream->m_reads.push_back(StreamStep::DeliverBytes(Pattern(100)));
                stream->Fire(SE_READ);
            };
        } else {
            StartSending(pump, Pattern(100000), stream);
            move = [&] {
                // The script is replaced each time: 100 bytes are taken and then the stream
                // blocks, which counts as progress without finishing the 100000.
                stream->m_writes = {StreamStep::AcceptUpTo(100), StreamStep::Blocked()};
                stream->Fire(SE_WRITE);
            };
        }
        if (kind != SendNeverOpens) {
            for (int i = 0; i < 3; ++i) {
                // Three rounds of 4999 ms add up to 14997, well past the 5000 ms limit. The
                // transfer survives only if each move restarts the waiting time.
                Advance(4999);
                move();
            }
            // Events that move nothing do not count.
            Advance(2000);
            stream->Fire(SE_READ | SE_WRITE);
            // 2000 + 2999 is 4999 ms since the last byte. Had the empty event in between counted
            // as progress, the end would come 2000 ms late and the check after Advance(1) would
            // fail.
            Advance(2999);
        } else {
            Advance(4999);
        }
        EXPECT_TRUE(log.sendDone.empty() && log.receiveDone.empty());
        EXPECT_EQ(0, stream->m_closes);

        // The millisecond that makes it exactly 5000 without a byte.
        Advance(1);
        EXPECT_EQ(Results{DROMLET_E_TRANSFER_STALLED}, kind == ReceiveStalls ? log.receiveDone : log.sendDone);
        EXPECT_EQ(ModeIdle, pump.m_mode);
        EXPECT_EQ(INVALID_HANDLE_VALUE, pump.m_hFile);
        EXPECT_EQ(1, stream->m_closes);
        EXPECT_FALSE(deleted);
        // Nothing more is due: the check ended with the transfer.
        Advance(60000);
        EXPECT_EQ(1u, log.sendDone.size() + log.receiveDone.size());
        // An empty queue shows that no stall check is left behind to reach a pump that is about to
        // be destroyed.
        EXPECT_EQ(-1, m_thread.GetDelay());
    }
}

TEST_F(FileStreamPumpTest, StallCheckEndsWithTheTransferAndMayDeleteThePump) {
    // The engine's setting gives the time-out (60 s when the registry has
    // none); an end of any other kind ends the check too.
    {
        CTestPump pump(&m_log, &m_clock);
        auto* stream = new CScriptedStream;
        pump.m_nTotal = 1000;
        ASSERT_TRUE(pump.StartReceive(TempPath(), stream));
        // Just one millisecond short of the default. This part calls no SetStallTimeout, so it
        // depends on the registry holding no other value.
        Advance(CEngineSettings::kDefaultTransferStallSeconds * 1000 - 1);
        EXPECT_TRUE(m_log.receiveDone.empty());
        stream->m_reads = {StreamStep::DeliverBytes(Pattern(1000))};
        stream->Fire(SE_READ);
        EXPECT_EQ(Results{S_OK}, m_log.receiveDone);
        EXPECT_EQ(-1, m_thread.GetDelay());
    }
    {
        PumpLog log;
        auto* pump = new CTestPump(&log, &m_clock);
        pump->SetStallTimeout(1000);
        bool deleted = false;
        pump->m_nTotal = 1000;
        ASSERT_TRUE(pump->StartReceive(TempPath(), new CScriptedStream(&deleted)));
        // Here the deletion happens while the thread dispatches the stall check, not inside a
        // stream event, so the message handling must not touch the pump afterwards either.
        pump->m_onDone = [pump] { delete pump; };
        Advance(1000);
        EXPECT_EQ(Results{DROMLET_E_TRANSFER_STALLED}, log.receiveDone);
        EXPECT_TRUE(deleted);
    }
}

// *** Rate samples and progress ***

TEST_F(FileStreamPumpTest, ProgressComesAtMostEvery500MsAndNeverAfterTheEnd) {
    CTestPump pump(&m_log, &m_clock);
    auto* stream = new CScriptedStream;
    pump.m_nTotal = 100000;
    ASSERT_TRUE(pump.StartReceive(TempPath(), stream));
    // Takes an offset from the start and sets the clock directly. Nothing is dispatched on the
    // thread, so only the stream event acts at that moment.
    auto deliverAt = [&](int64_t ms, size_t bytes) {
        m_clock.m_now = kStart + ms;
        stream->m_reads.push_back(StreamStep::DeliverBytes(Pattern(bytes)));
        stream->Fire(SE_READ);
    };

    deliverAt(499, 1000);
    EXPECT_EQ(0, m_log.progress);
    EXPECT_EQ(0, pump.m_nRate);
    deliverAt(500, 1000);
    EXPECT_EQ(1, m_log.progress);
    // The rate is in tenths of a kB/s, which is bytes times 10 divided by milliseconds: 2000 * 10
    // / 500 = 40, or 4.0 kB/s.
    EXPECT_EQ(40, pump.m_nRate);  // 2000 bytes in 500 ms
    // 499 ms after the last notification, not after the start, so it is still too early; the
    // delivery at 1000 is in time.
    deliverAt(999, 1000);
    EXPECT_EQ(1, m_log.progress);
    deliverAt(1000, 1000);
    EXPECT_EQ(2, m_log.progress);

    // An end by a stream error takes a last sample but tells no progress.
    m_clock.m_now = kStart + 5000;
    // A progress notification would be long overdue at this point, so its absence comes from the
    // end of the transfer and not from the interval.
    stream->m_reads = {StreamStep::Failed(p2p::kErrorReset)};
    stream->Fire(SE_READ);
    EXPECT_EQ(Results{Cause(WSAECONNRESET)}, m_log.receiveDone);
    EXPECT_EQ(2, m_log.progress);
    m_clock.m_now += 1000;
    stream->Fire(SE_READ | SE_CLOSE);
    EXPECT_EQ(2, m_log.progress);
    EXPECT_EQ(1u, m_log.receiveDone.size());
}

TEST_F(FileStreamPumpTest, RateSpansTheLastSixSamples) {
    CTestPump pump(&m_log, &m_clock);
    auto* stream = new CScriptedStream;
    pump.m_nTotal = 1000000;
    ASSERT_TRUE(pump.StartReceive(TempPath(), stream));
    // Samples 0 (the start) to 9, 600 ms apart, ever more bytes each time.
    std::vector<UINT32> done{0};
    std::vector<UINT32> ticks{0};
    for (int k = 1; k <= 9; ++k) {
        // The growing sizes matter: at a steady speed any window would give the same rate. All
        // nine add up to 285000 bytes, below the total, so the receive stays open.
        const UINT32 bytes = 1000u * static_cast<UINT32>(k * k);
        m_clock.m_now = kStart + 600 * k;
        stream->m_reads = {StreamStep::DeliverBytes(Pattern(bytes))};
        stream->Fire(SE_READ);
        done.push_back(done.back() + bytes);
        ticks.push_back(600u * static_cast<UINT32>(k));
        // Sample k is compared with sample k - 6, or with the start while there are fewer. For k =
        // 9 that is 285000 - 14000 = 271000 bytes in 3600 ms, which MulDiv rounds to 753.
        const int oldest = k > 6 ? k - 6 : 0;
        EXPECT_EQ(MulDiv(static_cast<int>(done[k] - done[oldest]), 10, static_cast<int>(ticks[k] - ticks[oldest])),
                  pump.m_nRate)
            << k;
        EXPECT_EQ(k, m_log.progress);
    }
}

// *** Status texts ***

// Files of 2 GB and more: the percentage and the rate come out right up to
// the largest 32-bit size.
TEST_F(FileStreamPumpTest, ProgressTextOfLargeFiles) {
    // The counts go beyond a signed 32-bit value, and bytes times 10 beyond an unsigned one. In
    // the third row 4294967294 bytes in 1000 ms give 42949673 tenths, shown as 4294967.3, and one
    // missing byte rounds to 100.0%.
    const struct {
        UINT32 total;
        UINT32 done;
        const wchar_t* text;
    } cases[] = {
        {3000000000u, 1500000000u, L" (50.0% recvd at 1500000.0 kB/s)"},
        {4000000000u, 3000000000u, L" (75.0% recvd at 3000000.0 kB/s)"},
        {4294967295u, 4294967294u, L" (100.0% recvd at 4294967.3 kB/s)"},
        {2147483648u, 1073741824u, L" (50.0% recvd at 1073741.8 kB/s)"},
    };
    for (const auto& c : cases) {
        CTestPump pump(&m_log, &m_clock);
        auto* stream = new CScriptedStream;
        // Set back before the start, since the previous case left the clock a second later and the
        // rate is measured from the moment of starting.
        m_clock.m_now = kStart;
        pump.m_nTotal = c.total;
        ASSERT_TRUE(pump.StartReceive(TempPath(), stream));
        // As though that much had come in during the first second.
        pump.m_nDone = c.done;
        m_clock.m_now = kStart + 1000;
        // The script is empty, so no byte arrives, but the event makes the pump take the sample
        // that the rate comes from.
        stream->Fire(SE_READ);
        EXPECT_STREQ(c.text, pump.StatusText(StatusProgress)) << c.total;
    }
}

TEST_F(FileStreamPumpTest, StatusTextsOfTheFixedStates) {
    const CTestPump pump(&m_log, &m_clock);
    EXPECT_STREQ(L"", pump.StatusText(StatusNone));
    EXPECT_STREQ(L" (starting)", pump.StatusText(StatusStarting));
    EXPECT_STREQ(L" (cancelled)", pump.StatusText(StatusCancelled));
    EXPECT_STREQ(L" (finished)", pump.StatusText(StatusFinished));
    EXPECT_STREQ(L" (error)", pump.StatusText(StatusError));
    // A value outside the enumeration gives an empty text.
    EXPECT_STREQ(L"", pump.StatusText(static_cast<TransferStatus>(99)));
    EXPECT_STREQ(L" ()", pump.StatusText(StatusProgress));  // no total, no rate
}

TEST_F(FileStreamPumpTest, ProgressTextGivesPercentageAndRate) {
    {
        CTestPump pump(&m_log, &m_clock);
        auto* stream = new CScriptedStream;
        StartSending(pump, Pattern(1000), stream);
        // The percentage is there from the start, while the rate is left out until a first sample
        // exists.
        EXPECT_STREQ(L" (0.0% sent)", pump.StatusText(StatusProgress));

        stream->m_writes = {StreamStep::AcceptUpTo(250), StreamStep::Blocked()};
        m_clock.m_now = kStart + 500;
        stream->Fire(SE_WRITE);
        EXPECT_STREQ(L" (25.0% sent at 0.5 kB/s)", pump.StatusText(StatusProgress));
        // Without a total no percentage can be worked out, and dividing by it would fail. The
        // direction word goes with the percentage; the rate stays.
        pump.m_nTotal = 0;
        EXPECT_STREQ(L" ( at 0.5 kB/s)", pump.StatusText(StatusProgress));
    }
    {
        // 22800 of 185366 bytes in 500 ms.
        CTestPump pump(&m_log, &m_clock);
        auto* stream = new CScriptedStream;
        m_clock.m_now = kStart;
        // Two steps, because one request carries at most 16384 bytes: 16384 + 6416 = 22800. That
        // is 12.3% of the total, and 22800 * 10 / 500 = 456 tenths give 45.6 kB/s.
        stream->m_writes = {StreamStep::AcceptUpTo(16384), StreamStep::AcceptUpTo(6416), StreamStep::Blocked()};
        StartSending(pump, Pattern(185366), stream);
        m_clock.m_now = kStart + 500;
        stream->Fire(SE_WRITE);
        EXPECT_STREQ(L" (12.3% sent at 45.6 kB/s)", pump.StatusText(StatusProgress));
    }
    {
        // 6150 of 12178 bytes in 500 ms.
        CTestPump pump(&m_log, &m_clock);
        auto* stream = new CScriptedStream;
        m_clock.m_now = kStart;
        pump.m_nTotal = 12178;
        ASSERT_TRUE(pump.StartReceive(TempPath(), stream));
        // The receiving side uses the same sums with its own word: 6150 of 12178 is 50.5%, and
        // 6150 * 10 / 500 = 123 tenths give 12.3 kB/s.
        stream->m_reads = {StreamStep::DeliverBytes(Pattern(6150))};
        m_clock.m_now = kStart + 500;
        stream->Fire(SE_READ);
        EXPECT_STREQ(L" (50.5% recvd at 12.3 kB/s)", pump.StatusText(StatusProgress));
    }
}

}  // namespace
