// CRegObject: the registrar. It runs a registry script (syntax and removal
// rules in registryscript.h), either from a module's resources or given as
// text, in register or unregister mode, with %NAME% replaced by the texts
// the caller adds.
//
// The whole script is parsed before the registry is touched, so a script
// that is refused changes nothing; it is refused with
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA). A resource script is UTF-8 (with
// or without a byte-order mark) or UTF-16 with its byte-order mark; other
// bytes give HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION).
//
// Registration stops at the first registry call that fails and answers its
// HRESULT, leaving what was written so far. Unregistration goes on past a
// failure, to remove as much as it can, and answers the first failure; keys
// that are already gone are not a failure.
#pragma once

#include <windows.h>

#include <string>

#include "classlib/registryscript.h"

class CRegObject {
public:
    CRegObject();

    // Text for %key% in later scripts; adding a key again replaces its text.
    // E_INVALIDARG for a NULL or empty key, a key holding '%', or NULL text.
    HRESULT AddReplacement(PCWSTR key, PCWSTR item);
    HRESULT ClearReplacements() noexcept;

    // Writes what the script says under `root` below base\subkey instead:
    // HKCR to HKCU\Software\Classes registers for one user, and tests keep
    // to a key of their own. subkey NULL or empty means base itself. The
    // mapped key is created when needed and never removed.
    HRESULT MapRoot(CRegistryScript::Root root, HKEY base, PCWSTR subkey);

    // The script in resource `id` of type `type` (usually L"REGISTRY").
    HRESULT ResourceRegister(HMODULE module, UINT id, PCWSTR type);
    HRESULT ResourceUnregister(HMODULE module, UINT id, PCWSTR type);

    HRESULT StringRegister(PCWSTR script);
    HRESULT StringUnregister(PCWSTR script);

    // The text of a script resource, decoded as described above.
    static HRESULT LoadScript(HMODULE module, UINT id, PCWSTR type, std::wstring& text);
    static HRESULT DecodeScript(const BYTE* bytes, DWORD size, std::wstring& text);

private:
    struct RootMapping {
        HKEY m_base;
        std::wstring m_subkey;
    };

    HRESULT Run(const wchar_t* text, size_t length, bool registering);
    HRESULT RunResource(HMODULE module, UINT id, PCWSTR type, bool registering);
    HRESULT Register(const CRegistryScript& script) const;
    HRESULT Unregister(const CRegistryScript& script) const;

    CRegistryScript::Replacements m_replacements;
    RootMapping m_roots[3];  // indexed by CRegistryScript::Root
};

// Registers (or unregisters) a module from its own registry script: the
// REGISTRY resource `id` of `module`, with %MODULE% replaced by the
// module's full path. What a DLL's DllRegisterServer and
// DllUnregisterServer do.
HRESULT AtlUpdateRegistryFromResource(HMODULE module, UINT id, bool registering);
