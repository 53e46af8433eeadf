// CScriptChannel: the host's control channel. Lines of UTF-8 text come from
// standard input or a script file; each is run on the user-interface thread
// and answered with one line on standard output (a command may add lines
// that its answer announces, as `list` does). Blank lines and lines that
// start with '#' are skipped without an answer.
//
// A reader thread collects the lines and posts each to the channel's
// message window, so they also arrive inside modal loops. Commands run one
// at a time, in order: a line that arrives while a command runs waits,
// except a command that the executor calls immediate (arming an answer to
// a dialog), which runs at once so that a dialog the running command
// opened can still be answered; its answer is written after the running
// command's, so the answers keep the order of the lines.
#pragma once

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "classlib/windowimpl.h"

class IScriptExecutor {
public:
    virtual bool IsImmediate(const std::vector<std::string>& words) = 0;
    // The answer line(s), without the final line break.
    virtual std::string Execute(const std::vector<std::string>& words) = 0;
    // Every line has been run and the input has ended.
    virtual void OnScriptEnd() = 0;

protected:
    ~IScriptExecutor() = default;
};

class CScriptChannel : public CWindowImpl<CScriptChannel, CWindow, CNullTraits> {
public:
    static constexpr UINT WM_SCRIPT_LINE = WM_APP + 0x30;

    DECLARE_WND_CLASS(L"SidebarHostScript")

    BEGIN_MSG_MAP(CScriptChannel)
        MESSAGE_HANDLER(WM_SCRIPT_LINE, OnScriptLine)
    END_MSG_MAP()

    explicit CScriptChannel(IScriptExecutor& executor) noexcept : m_executor(executor) {}
    ~CScriptChannel() override;

    // input: read to its end and closed by the channel; output: where the
    // answers go, not owned.
    HRESULT Start(HANDLE input, HANDLE output);

private:
    LRESULT OnScriptLine(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/);
    static DWORD WINAPI ReadThread(void* self);
    void Read();
    void Write(const std::string& text);
    // Takes the next line; false when none waits.
    bool Next(std::string& line);

    IScriptExecutor& m_executor;
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    HANDLE m_reader = nullptr;
    std::mutex m_mutex;
    std::deque<std::string> m_lines;
    bool m_ended = false;
    bool m_endReported = false;
    bool m_running = false;
    std::vector<std::string> m_deferred;  // answers of immediate commands run meanwhile
};
