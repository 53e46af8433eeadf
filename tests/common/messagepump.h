// The tests' message loop: runs this thread's window messages (sockets,
// timers, posted work, a dialog's keyboard) until a condition holds.
//
// The condition is looked at before the first message and after every
// message dispatched, so a test can step in between two events; between
// messages the loop sleeps in MsgWaitForMultipleObjects, never in a fixed
// sleep. The deadline is only a guard against a test that would otherwise
// hang: a passing test never reaches it.
//
//   ASSERT_TRUE(PumpUntil([&] { return events.closes == 1; }));
//   ASSERT_TRUE(PumpUntil([&] { return done; }, 5000, dialog));  // with IsDialogMessage
#pragma once

#include <windows.h>

#include <functional>

// Dispatches messages until `done` holds; false when `timeoutMs` passed
// first. With a dialog, its messages go through IsDialogMessage as in the
// dialog's own loop.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000, HWND dialog = nullptr);

// Dispatches every message waiting now, and those they post meanwhile,
// until the queue is empty.
void PumpPending(HWND dialog = nullptr);
