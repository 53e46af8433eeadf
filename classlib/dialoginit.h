// Dialog initialisation data: resource type RT_DLGINIT (240) under the id of
// a dialog template, filled in by the resource compiler with what the
// dialog's controls get before the dialog's own WM_INITDIALOG handler runs
// (the strings of a combo box, the persisted state of an ActiveX control).
//
// Format (little-endian, packed), a list of entries ended by a control id 0:
//   WORD  control id
//   WORD  message
//   DWORD data length in bytes
//   BYTE  data[length]
// The string messages carry text in the ANSI code page, NUL-terminated or
// not, and are sent as wide text:
//   LB_ADDSTRING (also its old number 0x0401), CB_ADDSTRING (also 0x0403),
//   CBEM_INSERTITEM (also 0x1234), which appends an item with that text.
// The ActiveX messages (WM_OCC_LOADFROMSTREAM 0x0376 to
// WM_OCC_LOADFROMSTORAGE_EX 0x037B) carry a control's persisted state for
// the control host and go to the caller's handler. Any other message is sent
// with wParam 0 and lParam pointing at its data.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

constexpr WORD kResourceTypeDlgInit = 240;

struct CDialogInitEntry {
    WORD controlId;
    WORD message;
    const BYTE* data;
    DWORD length;
};

// Splits the data into its entries; false for data that ends inside an
// entry. Data that ends without the closing 0 is taken as ending there.
bool ParseDialogInit(const BYTE* data, DWORD size, std::vector<CDialogInitEntry>* entries);

bool IsHostedControlInitMessage(WORD message) noexcept;

using HostedControlInitHandler = std::function<HRESULT(HWND control, const CDialogInitEntry& entry)>;

// Applies the dialog's initialisation data, if the template has any.
// Answers S_FALSE when there is none, S_OK when every entry was applied,
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for malformed data, and a failure
// when an entry could not be applied (no such control, a string the control
// refused, an ActiveX entry without a handler: E_NOTIMPL).
HRESULT ApplyDialogInit(HWND dialog, HINSTANCE instance, LPCWSTR templateName,
                        const HostedControlInitHandler& hostedControls = nullptr);
