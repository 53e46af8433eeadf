#include "classlib/registrar.h"

#include <cstring>
#include <iterator>
#include <new>
#include <string_view>

#include "classlib/utf8conversion.h"

namespace {

// Enough to write values, create and delete subkeys, and delete trees.
constexpr REGSAM kAccess = KEY_READ | KEY_WRITE | DELETE;

class CKeyHandle {
public:
    CKeyHandle() = default;
    CKeyHandle(const CKeyHandle&) = delete;
    CKeyHandle& operator=(const CKeyHandle&) = delete;
    ~CKeyHandle() { Close(); }

    HKEY* operator&() noexcept {
        Close();
        return &m_key;
    }
    operator HKEY() const noexcept { return m_key; }
    void Close() noexcept {
        if (m_key) RegCloseKey(m_key);
        m_key = nullptr;
    }

private:
    HKEY m_key = nullptr;
};

bool IsGone(LONG error) noexcept {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

LONG SetData(HKEY key, PCWSTR name, const CRegistryScript::Data& data) {
    if (data.m_type == CRegistryScript::Type::Dword) {
        DWORD number = data.m_number;
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    }
    DWORD type = data.m_type == CRegistryScript::Type::ExpandString ? REG_EXPAND_SZ : REG_SZ;
    DWORD bytes = static_cast<DWORD>((data.m_text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.m_text.c_str()), bytes);
}

HRESULT RegisterKey(HKEY parent, const CRegistryScript::Key& key) {
    if (key.m_rule == CRegistryScript::Rule::ForceRemove) {
        LONG error = RegDeleteTreeW(parent, key.m_name.c_str());
        if (error != ERROR_SUCCESS && !IsGone(error)) return HRESULT_FROM_WIN32(error);
    }
    CKeyHandle handle;
    LONG error = RegCreateKeyExW(parent, key.m_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess,
                                 nullptr, &handle, nullptr);
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    if (key.m_hasDefault) {
        error = SetData(handle, nullptr, key.m_default);
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    }
    for (const CRegistryScript::Value& value : key.m_values) {
        error = SetData(handle, value.m_name.c_str(), value.m_data);
        if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    }
    for (const CRegistryScript::Key& subkey : key.m_subkeys) {
        HRESULT hr = RegisterKey(handle, subkey);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Goes on past failures and answers the first.
HRESULT UnregisterKey(HKEY parent, const CRegistryScript::Key& key) {
    PCWSTR name = key.m_name.c_str();
    if (key.m_rule == CRegistryScript::Rule::ForceRemove) {
        LONG error = RegDeleteTreeW(parent, name);
        return error == ERROR_SUCCESS || IsGone(error) ? S_OK : HRESULT_FROM_WIN32(error);
    }
    CKeyHandle handle;
    LONG error = RegOpenKeyExW(parent, name, 0, kAccess, &handle);
    if (IsGone(error)) return S_OK;
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);

    HRESULT first = S_OK;
    auto note = [&first](LONG result) {
        if (result != ERROR_SUCCESS && !IsGone(result) && SUCCEEDED(first)) first = HRESULT_FROM_WIN32(result);
    };
    for (const CRegistryScript::Key& subkey : key.m_subkeys) {
        HRESULT hr = UnregisterKey(handle, subkey);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    for (const CRegistryScript::Value& value : key.m_values)
        note(RegDeleteValueW(handle, value.m_name.c_str()));
    if (key.m_rule == CRegistryScript::Rule::NoRemove) return first;

    if (key.m_hasDefault) note(RegDeleteValueW(handle, nullptr));
    DWORD subkeys = 0, values = 0;
    error = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr);
    if (error != ERROR_SUCCESS) {
        note(error);
        return first;
    }
    handle.Close();
    // Anything the script did not write keeps the key.
    if (subkeys == 0 && values == 0) note(RegDeleteKeyW(parent, name));
    return first;
}

}  // namespace

CRegObject::CRegObject()
    : m_roots{{HKEY_CLASSES_ROOT, {}}, {HKEY_CURRENT_USER, {}}, {HKEY_LOCAL_MACHINE, {}}} {}

HRESULT CRegObject::AddReplacement(PCWSTR key, PCWSTR item) {
    if (!key || !*key || wcschr(key, L'%') || !item) return E_INVALIDARG;
    try {
        std::wstring name(key);
        CRegistryScript::Replacements::iterator it = m_replacements.begin();
        for (; it != m_replacements.end(); ++it)
            if (CRegistryScript::SameName(it->first, name)) break;
        if (it != m_replacements.end())
            it->second = item;
        else
            m_replacements.emplace_back(std::move(name), item);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CRegObject::ClearReplacements() noexcept {
    m_replacements.clear();
    return S_OK;
}

HRESULT CRegObject::MapRoot(CRegistryScript::Root root, HKEY base, PCWSTR subkey) {
    size_t index = static_cast<size_t>(root);
    if (index >= std::size(m_roots) || !base) return E_INVALIDARG;
    try {
        m_roots[index].m_subkey = subkey ? subkey : L"";
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_roots[index].m_base = base;
    return S_OK;
}

HRESULT CRegObject::ResourceRegister(HMODULE module, UINT id, PCWSTR type) {
    return RunResource(module, id, type, true);
}

HRESULT CRegObject::ResourceUnregister(HMODULE module, UINT id, PCWSTR type) {
    return RunResource(module, id, type, false);
}

HRESULT CRegObject::StringRegister(PCWSTR script) {
    if (!script) return E_INVALIDARG;
    return Run(script, wcslen(script), true);
}

HRESULT CRegObject::StringUnregister(PCWSTR script) {
    if (!script) return E_INVALIDARG;
    return Run(script, wcslen(script), false);
}

HRESULT CRegObject::LoadScript(HMODULE module, UINT id, PCWSTR type, std::wstring& text) {
    text.clear();
    if (!type) return E_INVALIDARG;
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!info) {
        DWORD error = GetLastError();
        return HRESULT_FROM_WIN32(error ? error : ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    DWORD size = SizeofResource(module, info);
    HGLOBAL loaded = LoadResource(module, info);
    const BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!bytes) {
        DWORD error = GetLastError();
        return HRESULT_FROM_WIN32(error ? error : ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    return DecodeScript(bytes, size, text);
}

HRESULT CRegObject::DecodeScript(const BYTE* bytes, DWORD size, std::wstring& text) {
    text.clear();
    if (!bytes && size) return E_INVALIDARG;
    try {
        if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
            if (size % 2) return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
            text.resize((size - 2) / 2);
            if (!text.empty()) std::memcpy(&text[0], bytes + 2, size - 2);
        } else {
            if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
                bytes += 3;
                size -= 3;
            }
            // A script runs as written or not at all: no character of it
            // is ever guessed.
            HRESULT hr = WideFromUtf8Checked(std::string_view(reinterpret_cast<const char*>(bytes), size), text);
            if (FAILED(hr)) return hr;
        }
    } catch (const std::bad_alloc&) {
        text.clear();
        return E_OUTOFMEMORY;
    }
    // Resource compilers may end the text with NULs.
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return S_OK;
}

HRESULT CRegObject::RunResource(HMODULE module, UINT id, PCWSTR type, bool registering) {
    std::wstring text;
    HRESULT hr = LoadScript(module, id, type, text);
    if (FAILED(hr)) return hr;
    return Run(text.c_str(), text.size(), registering);
}

HRESULT CRegObject::Run(const wchar_t* text, size_t length, bool registering) {
    try {
        CRegistryScript script;
        if (!script.Parse(text, length, m_replacements)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        return registering ? Register(script) : Unregister(script);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CRegObject::Register(const CRegistryScript& script) const {
    for (const CRegistryScript::RootKey& root : script.Roots()) {
        const RootMapping& mapping = m_roots[static_cast<size_t>(root.m_root)];
        HKEY base = mapping.m_base;
        CKeyHandle mapped;
        if (!mapping.m_subkey.empty()) {
            LONG error = RegCreateKeyExW(base, mapping.m_subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess,
                                         nullptr, &mapped, nullptr);
            if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
            base = mapped;
        }
        for (const CRegistryScript::Key& key : root.m_subkeys) {
            HRESULT hr = RegisterKey(base, key);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

HRESULT CRegObject::Unregister(const CRegistryScript& script) const {
    HRESULT first = S_OK;
    for (const CRegistryScript::RootKey& root : script.Roots()) {
        const RootMapping& mapping = m_roots[static_cast<size_t>(root.m_root)];
        HKEY base = mapping.m_base;
        CKeyHandle mapped;
        if (!mapping.m_subkey.empty()) {
            LONG error = RegOpenKeyExW(base, mapping.m_subkey.c_str(), 0, kAccess, &mapped);
            if (IsGone(error)) continue;
            if (error != ERROR_SUCCESS) {
                if (SUCCEEDED(first)) first = HRESULT_FROM_WIN32(error);
                continue;
            }
            base = mapped;
        }
        for (const CRegistryScript::Key& key : root.m_subkeys) {
            HRESULT hr = UnregisterKey(base, key);
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        }
    }
    return first;
}

namespace {

HRESULT ModuleFileName(HMODULE module, std::wstring& path) {
    path.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameW(module, &path[0], size);
        if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
        if (length < size) {
            path.resize(length);
            return S_OK;
        }
        path.assign(path.size() * 2, L'\0');  // cut short: try a longer buffer
    }
}

}  // namespace

HRESULT AtlUpdateRegistryFromResource(HMODULE module, UINT id, bool registering) {
    try {
        std::wstring path;
        HRESULT hr = ModuleFileName(module, path);
        if (FAILED(hr)) return hr;
        CRegObject registrar;
        hr = registrar.AddReplacement(L"MODULE", path.c_str());
        if (FAILED(hr)) return hr;
        return registering ? registrar.ResourceRegister(module, id, L"REGISTRY")
                           : registrar.ResourceUnregister(module, id, L"REGISTRY");
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
