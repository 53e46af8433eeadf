// CEngineSettings: what the sharing engine takes from the machine rather
// than from the code.
//
// The STUN server and the loopback switch are read from the user's
// registry, HKCU\Software\Dromlet (support/settings.h):
//   StunServer     REG_SZ     the server's IPv4 address in dotted form; the
//                             port is always 19302. Missing, or anything but
//                             a dotted address (host names are never looked
//                             up: that would block the host's thread), gives
//                             the default server.
//   AllowLoopback  REG_DWORD  non-zero offers 127.0.0.1 as a candidate, so
//                             that two copies on one machine (tests, the
//                             demo) find each other; 0 or missing: off.
//   TransferStallSeconds
//                  REG_DWORD  a transfer during which no byte moved for this
//                             many seconds ends in an error
//                             (CFileStreamPump); 0 or missing: 60, more
//                             than a day: a day.
// The session timeout is compiled in; only tests shorten it. So is the
// segment cap, which only benchmarks set: where the ICMP helper ignores the
// don't-fragment flag, the path-MTU probe finds no limit, and the cap gives
// the stream the segments that the path takes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "p2p/base/socketaddress.h"
#include "p2p/session/sessionconstants.h"
#include "support/settings.h"

struct CEngineSettings {
    // A public STUN server listening on the STUN port.
    static constexpr char kDefaultStunServer[] = "74.125.250.129";
    static constexpr int kStunPort = 19302;
    // Longer than the session timeout, so that a tunnel that cannot
    // connect ends with the session's own error first.
    static constexpr DWORD kDefaultTransferStallSeconds = 60;
    static constexpr DWORD kMaxTransferStallSeconds = 24 * 60 * 60;
    static constexpr const wchar_t* kRegistryKey = kSettingsKey;

    // Dotted IPv4 text.
    std::string stunServer = kDefaultStunServer;
    bool allowLoopback = false;
    int sessionTimeoutSeconds = p2p::kDefaultSessionTimeoutSeconds;
    // The largest stream segment, header included; 0: as the path MTU says.
    size_t maxSegmentSize = 0;
    DWORD transferStallSeconds = kDefaultTransferStallSeconds;

    // The settings under HKCU\`key`; the defaults for what is missing or
    // unusable.
    static CEngineSettings Load(PCWSTR key = kRegistryKey);

    // stunServer with the STUN port; the default server when stunServer is
    // not a dotted address.
    p2p::SocketAddress StunAddress() const;
};
