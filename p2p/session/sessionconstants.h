// Names and limits of the session layer (docs/protocol.md,
// "Sessions"). The qualified names are objects with static storage, built
// before main: do not read them from another global's initializer.
#pragma once

#include "p2p/base/stream.h"
#include "p2p/transport/transportnamespace.h"
#include "p2p/xml/qname.h"

#include <cstddef>

namespace p2p {

inline constexpr char NS_SESSION[] = "urn:dromlet:p2p:session";
inline constexpr char NS_TUNNEL[] = "urn:dromlet:p2p:tunnel";

extern const QName QN_SESSION;            // "session" in NS_SESSION
extern const QName QN_SESSION_TARGET;     // "target" in NS_SESSION (redirect)
extern const QName QN_SESSION_REASON;     // "reason" in NS_SESSION
extern const QName QN_TUNNEL_DESCRIPTION; // "description" in NS_TUNNEL
extern const QName QN_CANDIDATE;          // "candidate" in NS_TRANSPORT

// Attributes, in no namespace.
extern const QName QN_INITIATOR;
extern const QName QN_ADDRESS;
extern const QName QN_CONVERSATION;

// The local name every session description has, whatever its namespace.
inline constexpr char kDescriptionName[] = "description";

// Limits on what a peer may send.
inline constexpr size_t kMaxStanzaSize = 65536;        // as printed
inline constexpr size_t kMaxDescriptionText = 16384;   // tunnel description text
inline constexpr size_t kMaxSessionIdLength = 64;
inline constexpr size_t kMaxAddressLength = 3071;      // three Jid parts of 1023
inline constexpr size_t kMaxReasonLength = 64;
inline constexpr size_t kMaxCandidatesPerMessage = 8;
inline constexpr size_t kMaxCandidatesPerSession = 32;
inline constexpr size_t kMaxSessions = 64;
inline constexpr size_t kSessionIdLength = 16;
// A session without a writable path this long after it began is ended
// (the engine's default; SessionManager::set_session_timeout changes it).
inline constexpr int kDefaultSessionTimeoutSeconds = 30;
// The error codes of a tunnel stream's SE_CLOSE are the streams' own
// (p2p/base/stream.h).

}  // namespace p2p
