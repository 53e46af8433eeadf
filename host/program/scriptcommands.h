// CScriptCommands: what a script can ask of the host (README, "Scripting
// the host"). Each command answers "ok" with its result, or "error" with the
// reason; `list` announces the lines that follow its answer.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "host/program/hostframe.h"
#include "host/program/scriptchannel.h"

class CScriptCommands : public IScriptExecutor {
public:
    // frame: not owned, outlives the commands; quit: ends the host.
    CScriptCommands(CHostFrame& frame, std::function<void()> quit, bool quitAtEnd)
        : m_frame(frame), m_quit(std::move(quit)), m_quitAtEnd(quitAtEnd) {}

    // *** IScriptExecutor ***
    bool IsImmediate(const std::vector<std::string>& words) override;
    std::string Execute(const std::vector<std::string>& words) override;
    void OnScriptEnd() override;

    // One entry as `list` shows it: heading | second line | status, with
    // backslashes, bars and line breaks escaped.
    static std::string ItemLine(const CHostItemText& text);

private:
    using Words = std::vector<std::string>;
    std::string Run(const Words& w);
    std::string Paste(IDataObject* data);
    std::string DropFile(const std::wstring& path);
    std::string Menu(const std::string& target, const std::wstring* label);
    std::string Invoke(const std::string& target, const std::string& offset);
    std::string Wait(const std::function<bool()>& done, const Words& w, size_t timeoutAt);
    std::string Screenshot(const std::wstring& path);
    // The index of an item word, or -1 with *error set.
    int ItemIndex(const std::string& word, std::string* error) const;

    CHostFrame& m_frame;
    std::function<void()> m_quit;
    bool m_quitAtEnd;
};
