// Names and values of the XMPP stanzas that travel between peers.
// The qualified names are objects with static storage, built before main
// (or when the module loads): do not read them from another global's
// initializer.
#pragma once

#include "p2p/xml/qname.h"

namespace p2p {

inline constexpr char NS_CLIENT[] = "jabber:client";

// Values of the "type" attribute of an iq stanza (RFC 6120 8.2.3).
inline constexpr char STR_GET[] = "get";
inline constexpr char STR_SET[] = "set";
inline constexpr char STR_RESULT[] = "result";
inline constexpr char STR_ERROR[] = "error";

extern const QName QN_IQ;  // "iq" in NS_CLIENT

// Stanza attributes, in no namespace.
extern const QName QN_FROM;
extern const QName QN_TO;
extern const QName QN_TYPE;
extern const QName QN_ID;

}  // namespace p2p
