// Consistency checks of the session layer. A failed check reports its
// expression, file and line through the runtime's assertion facility in
// every build, release builds included, and then answers false so that
// the caller can give up on what it was doing.
#pragma once

namespace p2p {

void ReportFailedCheck(const char* expression, const char* file, unsigned line);

}  // namespace p2p

#define P2P_CHECK(expression) \
    ((expression) ? true : (::p2p::ReportFailedCheck(#expression, __FILE__, __LINE__), false))
