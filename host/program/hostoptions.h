// CHostOptions: the host program's command line.
//
//   sidebar [--clsid={CLSID}] [--user=ADDRESS --friend=NAME|ADDRESS[|SHAREABLE[|IMAGE]]...]
//           [--port=N] [--talk-config=FILE] [--no-drop] [--width=N --height=N]
//           [--stdin | --script=FILE] [--hidden] [--no-relay]
//
// The talk options are those of CTalkSettings (docs/hostrelay.md). Without
// --clsid the host runs Dromlet.dll's plug-in.
#pragma once

#include <windows.h>

#include "classlib/atlstring.h"
#include "host/relay/talksettings.h"

// Dromlet's plug-in class, the one a person tries in the host.
inline constexpr CLSID CLSID_DefaultPlugin = {
    0xBEDA5344, 0xF34E, 0x4B27, {0xB8, 0xA1, 0x3E, 0x19, 0x3F, 0xD9, 0x20, 0x51}};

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
