// CHostOptions: the host program's command line.
//
//   sidebar --clsid={CLSID} [--user=ADDRESS --friend=NAME|ADDRESS[|SHAREABLE[|IMAGE]]...]
//           [--port=N] [--talk-config=FILE] [--no-drop] [--width=N --height=N]
//           [--stdin | --script=FILE] [--hidden] [--no-relay]
//
// The talk options are those of CTalkSettings (docs/hostrelay.md).
#pragma once

#include <windows.h>

#include "classlib/atlstring.h"
#include "host/relay/talksettings.h"

class CHostOptions {
public:
    static constexpr int kDefaultWidth = 260;
    static constexpr int kDefaultHeight = 360;

    // Parses argv[1..]; E_INVALIDARG with a reason in *error.
    HRESULT Parse(int argc, wchar_t** argv, CString* error);
    static const wchar_t* Usage() noexcept;

    CLSID m_clsid = CLSID_NULL;
    bool m_dropSupport = true;
    int m_width = kDefaultWidth;
    int m_height = kDefaultHeight;
    bool m_stdin = false;
    CString m_script;
    bool m_hidden = false;
    bool m_relay = true;  // connect to the talk relay
    CTalkSettings m_talk;
};
