// Two transport channels in one process on real sockets, driven by the
// message-window socket server, with coturn on 127.0.0.1:19302 as the STUN
// server (scripts/test starts it). Candidates go from one channel to the
// other the way the session would carry them.
#pragma once

#include "engine/win32msgsocketserver.h"
#include "p2p/base/thread.h"
#include "p2p/transport/basicportallocator.h"
#include "p2p/transport/p2ptransportchannel.h"
#include "tests/engine/enginetest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// What one channel raised.
class CChannelEvents : public p2p::has_slots<> {
public:
    explicit CChannelEvents(p2p::P2PTransportChannel* channel);

    std::vector<p2p::Candidate> candidates;
    int candidateMessages = 0;
    int writable = 0;
    int failed = 0;
    int failError = 0;
    int terminated = 0;
    int terminatedError = -1;
    int gathered = 0;
    // Where the candidates go, as the peer's session would hand them over.
    p2p::TransportChannel* peer = nullptr;

private:
    void OnCandidates(p2p::TransportChannel* channel, const std::vector<const p2p::XmlElement*>& elements);
    void OnWritable(p2p::TransportChannel* channel);
    void OnFailed(p2p::TransportChannel* channel, int error);
    void OnTerminated(p2p::TransportChannel* channel, int error);
    void OnGathered(p2p::P2PTransportChannel* channel);
};

class ChannelTest : public testing::Test {
protected:
    static constexpr int kStunPort = 19302;

    ChannelTest();
    ~ChannelTest() override;

    p2p::SocketAddress StunServer() const { return p2p::SocketAddress("127.0.0.1", kStunPort); }
    // A channel made by an allocator with these settings.
    std::unique_ptr<p2p::P2PTransportChannel> MakeChannel(p2p::BasicPortAllocator* allocator, bool controlling);
    // Makes both channels, links their candidates, connects both and runs
    // until both are writable.
    void ConnectPair(p2p::BasicPortAllocator* allocator);
    // Makes a_ alone (controlled), connects it and runs until its gathering
    // is complete.
    void GatherAlone(p2p::BasicPortAllocator* allocator);

    CQueueDrain drain_;  // first: drains after everything else is gone
    Win32MsgSocketServer server_;
    p2p::Thread thread_;
    p2p::NetworkManager networks_;

    std::unique_ptr<p2p::P2PTransportChannel> a_, b_;
    std::unique_ptr<CChannelEvents> aEvents_, bEvents_;
};
