// TunnelSession: what the tunnel session client keeps for one session of
// its namespace: the conversation ids of the tunnel's stream, and the
// link between the session and the stream its holder has.
//
// It offers a received tunnel to the client, makes the transport's
// stream once the session says it may, and turns the session's end into
// the stream's SE_CLOSE. When the holder lets go of the stream, a stream
// that was closed keeps the session until the transport's stream has
// ended; any other ends the session at once.
#pragma once

#include "p2p/base/sigslot.h"
#include "p2p/session/session.h"

#include <cstdint>
#include <memory>
#include <string>

namespace p2p {

class TunnelSessionClient;
class TunnelStream;
class XmlElement;

class TunnelSession : public has_slots<> {
public:
    TunnelSession(TunnelSessionClient* client, Session* session, uint32_t localConversation);
    // Leaves the stream detached: it answers errors from then on.
    ~TunnelSession() override;

    Session* session() const { return m_session; }
    uint32_t local_conversation() const { return m_localConversation; }
    // The item's description text that the peer offered.
    std::string RemoteText() const;

    // The stream for the holder, once per session; NULL after the first.
    TunnelStream* MakeStream();
    // The stream was detached: no events reach the holder any more.
    void DetachStream();

    // *** From the stream ***
    void OnStreamCancelled();
    void OnStreamDeleted(bool flushing);

    // The tunnel description of one side.
    static std::unique_ptr<XmlElement> MakeDescription(uint32_t conversation, const std::string& text);
    // The conversation id of a description; false when it has none that
    // is valid (decimal, 1 to 2^32-1, no sign or leading zero).
    static bool ParseConversation(const XmlElement* description, uint32_t* conversation);

private:
    void OnSessionState(Session* session, Session::State state);
    void OnSessionWritable(Session* session);
    void OnSessionStreamTerminated(Session* session, int error);

    TunnelSessionClient* m_client;
    Session* m_session;
    const uint32_t m_localConversation;
    uint32_t m_remoteConversation = 0;
    TunnelStream* m_stream = nullptr;  // the holder's
    bool m_streamMade = false;
};

}  // namespace p2p
