#include "classlib/dialoginit.h"

#include <commctrl.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// The message numbers older resource compilers wrote for the string entries.
constexpr WORD kOldListBoxAddString = 0x0401;
constexpr WORD kOldComboBoxAddString = 0x0403;
constexpr WORD kOldComboBoxExInsertItem = 0x1234;

constexpr WORD kFirstHostedControlMessage = 0x0376;  // WM_OCC_LOADFROMSTREAM
constexpr WORD kLastHostedControlMessage = 0x037B;   // WM_OCC_LOADFROMSTORAGE_EX

WORD ReadWord(const BYTE* p) noexcept { return static_cast<WORD>(p[0] | (p[1] << 8)); }

DWORD ReadDword(const BYTE* p) noexcept {
    return static_cast<DWORD>(ReadWord(p)) | (static_cast<DWORD>(ReadWord(p + 2)) << 16);
}

// The entry's text as wide text, up to its first NUL.
bool EntryText(const CDialogInitEntry& entry, std::wstring* text) {
    const char* chars = reinterpret_cast<const char*>(entry.data);
    int length = static_cast<int>(strnlen(chars, entry.length));
    text->clear();
    if (length == 0) return true;
    int wide = ::MultiByteToWideChar(CP_ACP, 0, chars, length, nullptr, 0);
    if (wide <= 0) return false;
    text->resize(wide);
    return ::MultiByteToWideChar(CP_ACP, 0, chars, length, &(*text)[0], wide) == wide;
}

HRESULT SendStringEntry(HWND control, WORD message, const CDialogInitEntry& entry) {
    std::wstring text;
    if (!EntryText(entry, &text)) return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    LRESULT answer;
    if (message == CBEM_INSERTITEMW) {
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT;
        item.iItem = -1;
        item.pszText = &text[0];
        answer = ::SendMessageW(control, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return answer < 0 ? E_FAIL : S_OK;
    }
    answer = ::SendMessageW(control, message, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // LB_ERR and CB_ERR are -1, LB_ERRSPACE and CB_ERRSPACE -2.
    if (answer == -2) return E_OUTOFMEMORY;
    return answer < 0 ? E_FAIL : S_OK;
}

HRESULT ApplyEntries(HWND dialog, const std::vector<CDialogInitEntry>& entries,
                     const HostedControlInitHandler& hostedControls) {
    for (const CDialogInitEntry& entry : entries) {
        HWND control = ::GetDlgItem(dialog, entry.controlId);
        if (!control) return HRESULT_FROM_WIN32(ERROR_CONTROL_ID_NOT_FOUND);
        HRESULT hr;
        switch (entry.message) {
        case LB_ADDSTRING:
        case kOldListBoxAddString:
            hr = SendStringEntry(control, LB_ADDSTRING, entry);
            break;
        case CB_ADDSTRING:
        case kOldComboBoxAddString:
            hr = SendStringEntry(control, CB_ADDSTRING, entry);
            break;
        case CBEM_INSERTITEMW:
        case kOldComboBoxExInsertItem:
            hr = SendStringEntry(control, CBEM_INSERTITEMW, entry);
            break;
        default:
            if (IsHostedControlInitMessage(entry.message)) {
                hr = hostedControls ? hostedControls(control, entry) : E_NOTIMPL;
            } else {
                ::SendMessageW(control, entry.message, 0, reinterpret_cast<LPARAM>(entry.data));
                hr = S_OK;
            }
            break;
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

bool ParseDialogInit(const BYTE* data, DWORD size, std::vector<CDialogInitEntry>* entries) {
    entries->clear();
    DWORD offset = 0;
    while (offset < size) {
        if (size - offset < 2) return false;
        CDialogInitEntry entry = {ReadWord(data + offset), 0, nullptr, 0};
        if (entry.controlId == 0) return true;
        if (size - offset < 8) return false;
        entry.message = ReadWord(data + offset + 2);
        entry.length = ReadDword(data + offset + 4);
        offset += 8;
        if (entry.length > size - offset) return false;
        entry.data = data + offset;
        offset += entry.length;
        entries->push_back(entry);
    }
    return true;
}

bool IsHostedControlInitMessage(WORD message) noexcept {
    return message >= kFirstHostedControlMessage && message <= kLastHostedControlMessage;
}

HRESULT ApplyDialogInit(HWND dialog, HINSTANCE instance, LPCWSTR templateName,
                        const HostedControlInitHandler& hostedControls) {
    HRSRC info = ::FindResourceW(instance, templateName, MAKEINTRESOURCEW(kResourceTypeDlgInit));
    if (!info) return S_FALSE;
    HGLOBAL loaded = ::LoadResource(instance, info);
    const BYTE* data = loaded ? static_cast<const BYTE*>(::LockResource(loaded)) : nullptr;
    if (!data) return HRESULT_FROM_WIN32(::GetLastError() ? ::GetLastError() : ERROR_RESOURCE_DATA_NOT_FOUND);

    try {
        std::vector<CDialogInitEntry> entries;
        if (!ParseDialogInit(data, ::SizeofResource(instance, info), &entries))
            return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        return ApplyEntries(dialog, entries, hostedControls);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
