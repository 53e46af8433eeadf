// The namespace of the transport's elements in session messages, shared by
// the candidates' XML and the session layer, which carries it.
#pragma once

namespace p2p {

inline constexpr char NS_TRANSPORT[] = "urn:dromlet:p2p:transport";

}  // namespace p2p
