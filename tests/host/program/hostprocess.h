// What the host-program tests share: a sidebar.exe run as a child process
// and driven through its standard input and output, one answer line per
// command.
//
// Every wait on a child is bounded well inside CTest's time-out: a host that
// gives no answer in time fails the test with the command named and is
// ended, so the rest of the program runs on instead of hanging.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/pipelinereader.h"

// How long a child may take to answer one line.
constexpr DWORD kAnswerTime = 20000;

class CHostProcess {
public:
    CHostProcess() = default;
    ~CHostProcess();
    CHostProcess(const CHostProcess&) = delete;
    CHostProcess& operator=(const CHostProcess&) = delete;

    // Starts sidebar.exe (DROMLET_SIDEBAR) with the test plug-in, --stdin
    // and these further arguments (UTF-8).
    bool Start(const std::vector<std::string>& arguments);
    // The same with the host's default plug-in, Dromlet.dll (no --clsid).
    bool StartDefault(const std::vector<std::string>& arguments);
    // Sends one line and answers the answer line; "" and a test failure
    // when none comes within the deadline, after which the host is ended.
    std::string Command(const std::string& line, DWORD deadline = kAnswerTime);
    // The next line that the host wrote, under the same rule.
    std::string ReadLine(DWORD deadline = kAnswerTime);
    // `list`: the entry lines, top first; false when the answer was no list.
    bool List(std::vector<std::string>& lines);
    // Sends quit and waits for the process; answers its exit code or -1.
    int Quit();

private:
    bool Launch(const std::wstring& plugin, const std::vector<std::string>& arguments);
    // Ends a host that stopped answering, so that nothing waits on it again.
    void Abandon(const std::string& why);

    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;   // the host's standard input, our end
    CPipeLineReader m_output;   // the host's standard output
    std::string m_waitingFor;   // the line whose answer is awaited
    bool m_abandoned = false;
};

// How many pixels of a 24-bit bitmap file (a host's screenshot) have
// exactly this colour; -1 when the file cannot be read as one.
int CountPixels(const std::wstring& path, COLORREF color);

// A new empty folder in the test prefix's temporary folder for one test's
// files, never one left by an earlier run (process ids repeat under Wine);
// removed with its files at the end.
class CTestFolder {
public:
    explicit CTestFolder(const wchar_t* name);
    ~CTestFolder();
    CTestFolder(const CTestFolder&) = delete;
    CTestFolder& operator=(const CTestFolder&) = delete;

    const std::wstring& Path() const { return m_path; }  // empty when none could be made

private:
    std::wstring m_path;
};
