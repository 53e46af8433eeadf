#include "tests/common/pipelinereader.h"

#include <chrono>
#include <utility>

CPipeLineReader::~CPipeLineReader() {
    Close();
}

bool CPipeLineReader::Start(HANDLE pipe) {
    m_pipe = pipe;
    m_thread = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
    if (m_thread) return true;
    CloseHandle(m_pipe);
    m_pipe = nullptr;
    return false;
}

DWORD WINAPI CPipeLineReader::ThreadMain(void* self) {
    static_cast<CPipeLineReader*>(self)->Run();
    return 0;
}

void CPipeLineReader::Run() {
    std::string pending;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(m_pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        pending.append(buffer, read);
        size_t end;
        std::lock_guard<std::mutex> lock(m_mutex);
        while ((end = pending.find('\n')) != std::string::npos) {
            // A Windows program's text output ends its lines with CR LF.
            const size_t length = end > 0 && pending[end - 1] == '\r' ? end - 1 : end;
            m_lines.push_back(pending.substr(0, length));
            pending.erase(0, end + 1);
        }
        m_changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
}

CPipeLineReader::Result CPipeLineReader::ReadLine(std::string& line, DWORD deadline) {
    line.clear();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(deadline), [&] { return !m_lines.empty() || m_ended; });
    if (m_lines.empty()) return m_ended ? Result::kEnded : Result::kTimeout;
    line = std::move(m_lines.front());
    m_lines.pop_front();
    return Result::kLine;
}

void CPipeLineReader::Close() {
    if (m_thread) {
        if (WaitForSingleObject(m_thread, 5000) == WAIT_TIMEOUT) {
            CancelSynchronousIo(m_thread);
            WaitForSingleObject(m_thread, 5000);
        }
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    if (m_pipe) CloseHandle(m_pipe);
    m_pipe = nullptr;
}
