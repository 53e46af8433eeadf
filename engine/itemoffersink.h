// IItemOfferSink: what the engine asks its owner about an incoming tunnel.
//
// A plain callback interface: no IUnknown, no IID, no reference counting.
// CJingleClient holds a plain pointer to it; the owner keeps the sink alive
// as long as the client.
#pragma once

#include <string>

#include "p2p/base/stream.h"
#include "p2p/xmpp/jid.h"

class IItemOfferSink {
public:
    // Whether the tunnel that `from` offers with this description text is
    // to be accepted.
    virtual bool AcceptOffer(const p2p::Jid& from, const std::string& description) = 0;
    // The accepted tunnel's stream, which the callee takes over: it hands it
    // to an item, or closes and deletes it.
    virtual void OnTunnelOffer(const p2p::Jid& from, const std::string& description,
                               p2p::StreamInterface* stream) = 0;

protected:
    ~IItemOfferSink() = default;
};
