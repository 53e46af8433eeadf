// ReleaseLater: lets go of a reference from the thread's message loop
// instead of now; CHoldAcrossModalLoop holds one for a handler's scope.
//
// A handler of an object's own window must not release the object's last
// reference: the window procedure still touches the object after the
// handler returns. A handler that runs a modal loop (the "Share Item"
// dialog, a message box) holds a reference to its object across it, since
// the host may detach and release the object meanwhile; it hands that
// reference to ReleaseLater at its end, and the release runs on a timer
// message after the window procedure has returned.
//
// The timer is the thread's own (no window), so modal loops dispatch it
// too. Must run on the thread whose message loop is to release.
#pragma once

#include <unknwn.h>

#include "classlib/comptr.h"

// Takes over one reference to `object` (NULL does nothing) and releases it
// from the next timer message of this thread; at once when no timer can
// be had.
void ReleaseLater(IUnknown* object) noexcept;

// Holds a reference to `object` for the rest of a scope and hands it to
// ReleaseLater at the scope's end: what a handler of the object's own
// window holds across a modal loop (a popup menu, a shell start).
class CHoldAcrossModalLoop {
public:
    explicit CHoldAcrossModalLoop(IUnknown* object) noexcept : m_spObject(object) {}
    ~CHoldAcrossModalLoop() { ReleaseLater(m_spObject.Detach()); }
    CHoldAcrossModalLoop(const CHoldAcrossModalLoop&) = delete;
    CHoldAcrossModalLoop& operator=(const CHoldAcrossModalLoop&) = delete;

private:
    CComPtr<IUnknown> m_spObject;
};
