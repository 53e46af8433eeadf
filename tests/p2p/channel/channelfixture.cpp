#include "tests/p2p/channel/channelfixture.h"

#include "p2p/xml/xmlelement.h"

CChannelEvents::CChannelEvents(p2p::P2PTransportChannel* channel) {
    channel->SignalCandidatesReady.connect(this, &CChannelEvents::OnCandidates);
    channel->SignalWritable.connect(this, &CChannelEvents::OnWritable);
    channel->SignalFailed.connect(this, &CChannelEvents::OnFailed);
    channel->SignalStreamTerminated.connect(this, &CChannelEvents::OnTerminated);
    channel->SignalGatheringComplete.connect(this, &CChannelEvents::OnGathered);
}

void CChannelEvents::OnCandidates(p2p::TransportChannel* /*channel*/,
                                  const std::vector<const p2p::XmlElement*>& elements) {
    ++candidateMessages;
    for (const p2p::XmlElement* element : elements) {
        p2p::Candidate candidate;
        EXPECT_TRUE(p2p::Candidate::FromXml(*element, &candidate));
        candidates.push_back(candidate);
    }
    if (peer) peer->OnRemoteCandidates(elements);
}

void CChannelEvents::OnWritable(p2p::TransportChannel* /*channel*/) {
    ++writable;
}

void CChannelEvents::OnFailed(p2p::TransportChannel* /*channel*/, int error) {
    ++failed;
    failError = error;
}

void CChannelEvents::OnTerminated(p2p::TransportChannel* /*channel*/, int error) {
    ++terminated;
    terminatedError = error;
}

void CChannelEvents::OnGathered(p2p::P2PTransportChannel* /*channel*/) {
    ++gathered;
}

ChannelTest::ChannelTest() : server_(&thread_), thread_(&server_) {
    p2p::ThreadManager::SetCurrent(&thread_);
    networks_.set_allow_loopback(true);
}

ChannelTest::~ChannelTest() {
    aEvents_.reset();
    bEvents_.reset();
    a_.reset();
    b_.reset();
    p2p::ThreadManager::SetCurrent(nullptr);
}

std::unique_ptr<p2p::P2PTransportChannel> ChannelTest::MakeChannel(p2p::BasicPortAllocator* allocator,
                                                                   bool controlling) {
    return std::unique_ptr<p2p::P2PTransportChannel>(
        static_cast<p2p::P2PTransportChannel*>(allocator->CreateChannel("sid", controlling)));
}

void ChannelTest::ConnectPair(p2p::BasicPortAllocator* allocator) {
    a_ = MakeChannel(allocator, true);
    b_ = MakeChannel(allocator, false);
    ASSERT_TRUE(a_ && b_);
    aEvents_ = std::make_unique<CChannelEvents>(a_.get());
    bEvents_ = std::make_unique<CChannelEvents>(b_.get());
    aEvents_->peer = b_.get();
    bEvents_->peer = a_.get();
    a_->Connect();
    b_->Connect();
    ASSERT_TRUE(PumpUntil([&] { return aEvents_->writable && bEvents_->writable; }));
    EXPECT_TRUE(a_->writable());
    EXPECT_TRUE(b_->writable());
}

void ChannelTest::GatherAlone(p2p::BasicPortAllocator* allocator) {
    a_ = MakeChannel(allocator, false);
    ASSERT_TRUE(a_);
    aEvents_ = std::make_unique<CChannelEvents>(a_.get());
    a_->Connect();
    ASSERT_TRUE(PumpUntil([&] { return aEvents_->gathered == 1; }));
}
