// What the relay client tells the host program, always on the thread that
// connected it (the host's user-interface thread).
#pragma once

#include "classlib/atlstring.h"

class ITalkRelayEvents {
public:
    // A talk message for this user: the sender's address and the text, in
    // the order the sender sent them.
    virtual void OnRelayMessage(const CString& from, const CString& text) = 0;
    // The connection ended without Close: the relay went away or broke the
    // protocol. Comes once, after every message that came before the end.
    virtual void OnRelayClosed() = 0;

protected:
    ~ITalkRelayEvents() = default;
};
