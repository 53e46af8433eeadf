// CRelayProcess: talkrelay.exe (DROMLET_TALKRELAY) run as a child process
// with --port 0, as the demo runs it, and the port it says it took. The
// wait for its listening line is bounded: a relay that says nothing in time
// is ended.
#pragma once

#include <windows.h>

#include <string>

#include "tests/common/pipelinereader.h"

class CRelayProcess {
public:
    CRelayProcess();
    ~CRelayProcess();
    CRelayProcess(const CRelayProcess&) = delete;
    CRelayProcess& operator=(const CRelayProcess&) = delete;

    // 0 when the relay did not start; Error() then says why.
    unsigned short Port() const { return m_port; }
    const std::string& Error() const { return m_error; }
    // Ends the relay, as a crash would.
    void Kill();

private:
    HANDLE m_process = nullptr;
    CPipeLineReader m_output;
    unsigned short m_port = 0;
    std::string m_error;
};
