#include "items/clipboardtext.h"

#include <cstring>
#include <new>
#include <string>

#include "classlib/atlexception.h"
#include "support/textconvert.h"

namespace {

// The wide text of a block, up to its first NUL.
CString WideTextOf(const void* block, size_t bytes) {
    const auto* chars = static_cast<const wchar_t*>(block);
    const size_t count = bytes / sizeof(wchar_t);
    size_t length = 0;
    while (length < count && chars[length]) ++length;
    return CString(chars, static_cast<int>(length));
}

HRESULT ReadFormat(IDataObject* data, CLIPFORMAT format, CString& text) {
    FORMATETC request = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    HRESULT hr = data->GetData(&request, &medium);
    if (FAILED(hr)) return hr;
    hr = DV_E_TYMED;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        const void* block = GlobalLock(medium.hGlobal);
        hr = block ? S_OK : E_OUTOFMEMORY;
        if (block) {
            const size_t bytes = GlobalSize(medium.hGlobal);
            text = format == CF_UNICODETEXT ? WideTextOf(block, bytes)
                                            : FromAnsi(static_cast<const char*>(block), bytes);
            GlobalUnlock(medium.hGlobal);
        }
    }
    ReleaseStgMedium(&medium);
    return hr;
}

// Hands a copy of `bytes` to the clipboard as `format`.
void PlaceBlock(UINT format, const void* bytes, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return;
    void* target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(block);
    // The clipboard owns the block once it took it.
    if (!SetClipboardData(format, block)) GlobalFree(block);
}

}  // namespace

HRESULT ReadDataText(IDataObject* data, CString& text) {
    if (!data) return E_POINTER;
    try {
        if (SUCCEEDED(ReadFormat(data, CF_UNICODETEXT, text))) return S_OK;
        return ReadFormat(data, CF_TEXT, text);
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void CopyTextToClipboard(const CString& text) {
    std::string ansi;
    bool haveAnsi = true;
    try {
        ansi = ToAnsi(text);
    } catch (const CAtlException&) {
        haveAnsi = false;  // CF_UNICODETEXT alone still carries the text
    } catch (const std::bad_alloc&) {
        haveAnsi = false;
    }
    if (!OpenClipboard(GetActiveWindow())) return;
    EmptyClipboard();
    PlaceBlock(CF_UNICODETEXT, text.GetString(), (static_cast<size_t>(text.GetLength()) + 1) * sizeof(wchar_t));
    if (haveAnsi) PlaceBlock(CF_TEXT, ansi.c_str(), ansi.size() + 1);
    CloseClipboard();
}
