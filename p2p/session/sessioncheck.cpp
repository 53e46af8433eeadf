#include "p2p/session/sessioncheck.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <assert.h>  // _assert is declared whatever NDEBUG says
#endif

namespace p2p {

void ReportFailedCheck(const char* expression, const char* file, unsigned line) {
#ifdef _WIN32
    _assert(expression, file, line);
#else
    std::fprintf(stderr, "%s:%u: check failed: %s\n", file, line, expression);
    std::abort();
#endif
}

}  // namespace p2p
