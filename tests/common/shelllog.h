// The log of the tests' shell recorder (shellrecorder.exe), which the
// shellrecorder CTest fixture makes the test prefix's .txt, .bmp, http and
// https associations run. A CShellLog names a new empty log of its own in
// DROMLET_SHELL_LOG, so this process and the programs it starts, and the
// recorders that their ShellExecute calls start, write to it.
#pragma once

#include <string>
#include <vector>

class CShellLog {
public:
    CShellLog();
    ~CShellLog();
    CShellLog(const CShellLog&) = delete;
    CShellLog& operator=(const CShellLog&) = delete;

    // Waits until the log holds at least count lines or the deadline
    // passes; answers the lines it holds then (UTF-8, without line ends).
    std::vector<std::string> WaitForLines(size_t count, unsigned deadlineMs = 30000) const;

private:
    std::vector<std::string> Lines() const;

    std::wstring m_folder;
    std::wstring m_path;
};
