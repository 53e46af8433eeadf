// How a transfer ends, as CFileStreamPump tells its item: S_OK, or a
// failed HRESULT that carries the cause.
//
// A Win32 error (a file that cannot be read or written) and a stream's
// error (a WinSock code, p2p/base/stream.h: the peer reset the tunnel, the
// path went silent) come as HRESULT_FROM_WIN32 of their code; the two ends
// that are the pump's own have codes of their own below. An item needs no
// more than FAILED() to choose between " (finished)" and " (error)".
#pragma once

#include <windows.h>

// The stream ended before the announced size was done.
constexpr HRESULT DROMLET_E_TRANSFER_INCOMPLETE = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A01);
// No byte moved for the stall time-out (CEngineSettings::transferStallSeconds).
constexpr HRESULT DROMLET_E_TRANSFER_STALLED = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A02);
