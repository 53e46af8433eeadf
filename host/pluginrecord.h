// CPluginRecord: what the host knows of one registered plug-in, kept in
// the host's own registry key (HOST_PLUGINS_KEY in hoststate.h) where the
// component registration writes it and the host program reads it.
#pragma once

#include <windows.h>

#include <vector>

#include "classlib/atlstring.h"

class CPluginRecord {
public:
    CString m_clsid;  // registry form, upper case: the record's key name
    CString m_title;
    CString m_description;
    CString m_icon;  // "path,index"
    bool m_displayPlugin = false;
    // Every registration value as the plug-in gave it, names and values in
    // turn and in its order, names the host ignores included.
    std::vector<CString> m_values;

    // The registry form of a CLSID text: exactly "{XXXXXXXX-XXXX-XXXX-
    // XXXX-XXXXXXXXXXXX}" in hexadecimal digits of either case; anything
    // else (a ProgID, no braces, a NUL inside) is E_INVALIDARG. `length`
    // counts the characters of text, which need not end in a NUL.
    static HRESULT CanonicalClsid(PCWSTR text, UINT length, CString& clsid);

    // Replaces the record of m_clsid with this one; on failure none is left.
    HRESULT Write() const;
    // Reads the record of `clsid` (registry form): HRESULT_FROM_WIN32(
    // ERROR_FILE_NOT_FOUND) when there is none.
    static HRESULT Read(PCWSTR clsid, CPluginRecord& record);
    // Removes the record of `clsid`: S_FALSE when there was none.
    static HRESULT Remove(PCWSTR clsid);
    // Every record, in the registry's order of keys.
    static HRESULT ReadAll(std::vector<CPluginRecord>& records);
};
