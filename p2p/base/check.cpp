#include "p2p/base/check.h"

#include <string>

#ifdef _WIN32
#include <windows.h>  // OutputDebugStringA, for this report only
#else
#include <cstdio>
#endif

namespace p2p {

void ReportFailedCheck(const char* expression, const char* file, unsigned line) {
    // "file(line): ..." is the form debuggers and editors jump to.
    const std::string text = std::string(file) + "(" + std::to_string(line) + "): check failed: " + expression + "\n";
#ifdef _WIN32
    OutputDebugStringA(text.c_str());
#else
    std::fputs(text.c_str(), stderr);
#endif
}

}  // namespace p2p
