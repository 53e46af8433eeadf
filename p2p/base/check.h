// Consistency checks of the peer-to-peer library and the engine's sockets.
// A failed check reports its expression, file and line as debug output
// (OutputDebugString on Windows, standard error elsewhere), in every
// build, and then answers false so that the caller can give up on what it
// was doing. It never ends the process: the library runs inside the
// sidebar host's.
#pragma once

namespace p2p {

void ReportFailedCheck(const char* expression, const char* file, unsigned line);

}  // namespace p2p

#define P2P_CHECK(expression) \
    ((expression) ? true : (::p2p::ReportFailedCheck(#expression, __FILE__, __LINE__), false))
