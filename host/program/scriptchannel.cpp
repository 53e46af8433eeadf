#include "host/program/scriptchannel.h"

#include "host/program/scripttokens.h"

CScriptChannel::~CScriptChannel() {
    // The reader may be blocked on a pipe that never ends: cancel its read,
    // and wait until it has let go of this object, or its last touch of the
    // line queue lands in freed memory. A cancel that comes just before the
    // thread enters a read misses it, so cancel again until it ends; ten
    // seconds bound the wait should a read never take the cancel.
    if (m_reader) {
        for (int tries = 0; tries < 200; ++tries) {
            CancelSynchronousIo(m_reader);
            if (WaitForSingleObject(m_reader, 50) != WAIT_TIMEOUT) break;
        }
        CloseHandle(m_reader);
    }
    if (m_hWnd) DestroyWindow();
}

HRESULT CScriptChannel::Start(HANDLE input, HANDLE output) {
    if (!CWindowImpl::Create(HWND_MESSAGE)) return HRESULT_FROM_WIN32(GetLastError());
    m_input = input;
    m_output = output;
    m_reader = CreateThread(nullptr, 0, ReadThread, this, 0, nullptr);
    return m_reader ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

DWORD WINAPI CScriptChannel::ReadThread(void* self) {
    static_cast<CScriptChannel*>(self)->Read();
    return 0;
}

void CScriptChannel::Read() {
    std::string pending;
    char buffer[4096];
    DWORD read = 0;
    HWND window = m_hWnd;
    while (ReadFile(m_input, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        pending.append(buffer, read);
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        }
        ::PostMessageW(window, WM_SCRIPT_LINE, 0, 0);
    }
    CloseHandle(m_input);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!pending.empty()) m_lines.push_back(pending);
        m_ended = true;
    }
    ::PostMessageW(window, WM_SCRIPT_LINE, 0, 0);
}

void CScriptChannel::Write(const std::string& text) {
    std::string line = text + "\n";
    DWORD written = 0;
    if (m_output) WriteFile(m_output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool CScriptChannel::Next(std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lines.empty()) return false;
    line = std::move(m_lines.front());
    m_lines.pop_front();
    return true;
}

LRESULT CScriptChannel::OnScriptLine(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    for (;;) {
        std::string line;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_lines.empty()) break;
            line = m_lines.front();
        }
        std::vector<std::string> words;
        std::string error;
        const bool parsed = SplitScriptLine(line, words, &error);
        const bool skip = parsed && (words.empty() || words[0][0] == '#');
        if (m_running && !skip && (!parsed || !m_executor.IsImmediate(words))) return 0;  // waits its turn
        Next(line);
        if (skip) continue;
        if (!parsed) {
            Write("error " + error);  // only reached while nothing runs
            continue;
        }
        if (m_running) {
            m_deferred.push_back(m_executor.Execute(words));
            continue;
        }
        m_running = true;
        std::string answer = m_executor.Execute(words);
        m_running = false;
        if (!m_hWnd) return 0;
        Write(answer);
        for (const std::string& deferred : m_deferred) Write(deferred);
        m_deferred.clear();
    }
    bool ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ended = m_ended && m_lines.empty();
    }
    if (ended && !m_running && !m_endReported) {
        m_endReported = true;
        m_executor.OnScriptEnd();
    }
    return 0;
}
