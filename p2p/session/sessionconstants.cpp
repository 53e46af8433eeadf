#include "p2p/session/sessionconstants.h"

namespace p2p {

const QName QN_SESSION(NS_SESSION, "session");
const QName QN_SESSION_TARGET(NS_SESSION, "target");
const QName QN_SESSION_REASON(NS_SESSION, "reason");
const QName QN_TUNNEL_DESCRIPTION(NS_TUNNEL, kDescriptionName);
const QName QN_CANDIDATE(NS_TRANSPORT, "candidate");

const QName QN_INITIATOR("", "initiator");
const QName QN_ADDRESS("", "address");
const QName QN_CONVERSATION("", "conversation");

}  // namespace p2p
