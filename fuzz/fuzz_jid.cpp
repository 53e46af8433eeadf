// Jid parsing on anything: a valid address prints back as its input, and
// its parts rebuild the same address.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "p2p/xml/utf8.h"
#include "p2p/xmpp/jid.h"

using p2p::Jid;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const Jid jid(input);
    if (!jid.IsValid()) {
        Check(jid.Str().empty());
        Check(jid == Jid());
        return 0;
    }
    Check(p2p::IsValidUtf8(input));
    Check(jid.Str() == input);
    Check(Jid(jid.Str()) == jid);
    Check(Jid(jid.Node(), jid.Domain(), jid.Resource()) == jid);
    const Jid bare = jid.BareJid();
    Check(bare.IsBare());
    Check(Jid(bare.Str()) == bare);
    Check(jid.Node().size() <= Jid::kMaxPartLength && jid.Domain().size() <= Jid::kMaxPartLength &&
          jid.Resource().size() <= Jid::kMaxPartLength);
    return 0;
}
