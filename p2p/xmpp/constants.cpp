#include "p2p/xmpp/constants.h"

namespace p2p {

const QName QN_IQ(NS_CLIENT, "iq");
const QName QN_FROM("", "from");
const QName QN_TO("", "to");
const QName QN_TYPE("", "type");
const QName QN_ID("", "id");

}  // namespace p2p
