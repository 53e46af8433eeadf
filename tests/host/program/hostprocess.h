// What the host-program tests share: a sidebar.exe run as a child process
// and driven through its standard input and output, one answer line per
// command, and the talk relay run as a child process on a free port.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CHostProcess {
public:
    CHostProcess() = default;
    ~CHostProcess();
    CHostProcess(const CHostProcess&) = delete;
    CHostProcess& operator=(const CHostProcess&) = delete;

    // Starts sidebar.exe (DROMLET_SIDEBAR) with the test plug-in, --stdin
    // and these further arguments (UTF-8).
    bool Start(const std::vector<std::string>& arguments);
    // Sends one line and answers the answer line ("" after the deadline).
    std::string Command(const std::string& line, DWORD deadline = 60000);
    // The next line that the host wrote.
    std::string ReadLine(DWORD deadline = 60000);
    // `list`: the entry lines, top first; false when the answer was no list.
    bool List(std::vector<std::string>& lines);
    // Sends quit and waits for the process; answers its exit code or -1.
    int Quit();

private:
    void ReadOutput();

    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;   // the host's standard input, our end
    HANDLE m_output = nullptr;  // the host's standard output, our end
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_lines;
    bool m_ended = false;
};

// talkrelay.exe (DROMLET_TALKRELAY) on a free port.
class CRelayProcess {
public:
    CRelayProcess();
    ~CRelayProcess();
    unsigned short Port() const { return m_port; }

private:
    HANDLE m_process = nullptr;
    unsigned short m_port = 0;
};

// The test prefix's path of a new empty folder for one test's files.
std::wstring MakeTestFolder(const wchar_t* name);
std::string Utf8(const std::wstring& text);
