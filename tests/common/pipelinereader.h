// CPipeLineReader: the lines that a child process writes to a pipe, read on
// a thread of their own so that every wait for one can be bounded. The
// test programs use it for the standard output of the programs they start
// (sidebar.exe, talkrelay.exe).
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

class CPipeLineReader {
public:
    enum class Result { kLine, kTimeout, kEnded };

    CPipeLineReader() = default;
    ~CPipeLineReader();
    CPipeLineReader(const CPipeLineReader&) = delete;
    CPipeLineReader& operator=(const CPipeLineReader&) = delete;

    // Takes our read end of the pipe and starts reading it; false when the
    // thread cannot start (the pipe is closed then).
    bool Start(HANDLE pipe);
    // The next line, without its line end: kTimeout when none came within
    // the deadline, kEnded when the pipe closed first.
    Result ReadLine(std::string& line, DWORD deadline);
    // Waits for the thread, cancelling a read that a stray child keeps
    // open, and closes the pipe. Call it once the writer has ended.
    void Close();

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Run();

    HANDLE m_pipe = nullptr;
    HANDLE m_thread = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_lines;
    bool m_ended = false;
};
