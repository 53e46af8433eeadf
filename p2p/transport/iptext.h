// IP addresses as text, strictly: what a candidate's `address` attribute
// may hold (docs/protocol.md, "Candidates"). Only the one canonical
// spelling of each address is accepted, so that two peers never disagree
// on whether two texts are the same address and no parser quirk (octal
// parts, zones, brackets) slips through.
#pragma once

#include <string>

#include "p2p/transport/stunaddress.h"

namespace p2p {

// IPv4 as four decimal parts 0-255 without leading zeros; IPv6 as RFC 5952
// §4 writes it (lower case, no leading zeros, the longest run of two or
// more zero groups as "::", the first of equal runs, IPv4-mapped addresses
// in dotted form). On success sets the family and bytes of *address and
// leaves its port alone; on failure changes nothing.
bool ParseIpText(const std::string& text, StunAddress* address);

// The canonical text of the address (without port); empty for kNone.
std::string FormatIpText(const StunAddress& address);

// Unspecified, multicast or (IPv4) limited broadcast: never a destination.
bool IsUnusableDestination(const StunAddress& address);

}  // namespace p2p
