#include "tests/host/program/testplugin/testitems.h"

#include <commdlg.h>
#include <shellapi.h>

#include "classlib/combstr.h"
#include "classlib/utf8conversion.h"
#include "tests/host/program/testplugin/testdetailsview.h"
#include "tests/host/program/testplugin/testpluginids.h"

namespace {

HRESULT WriteText(const std::wstring& path, const std::wstring& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    const std::string bytes = Utf8FromWide(text);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT Shell(const std::wstring& target) {
    const INT_PTR result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32 ? S_OK : HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
}

}  // namespace

STDMETHODIMP CTestHintItem::Draw(int /*flags*/, HDC hdc, const RECT* rect) {
    CComPtr<IContentItem> spContent;
    CComBSTR heading;
    if (FAILED(QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&spContent))) ||
        FAILED(spContent->GetHeading(&heading)) || !heading)
        return S_OK;
    RECT copy = *rect;
    const COLORREF previous = SetTextColor(hdc, RGB(0x99, 0x99, 0x99));
    DrawTextW(hdc, heading, -1, &copy, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    SetTextColor(hdc, previous);
    return S_OK;
}

HRESULT CTestTextItem::Create(const std::wstring& heading, const std::wstring& subtitle, const std::wstring& status,
                              const std::wstring& path, IUnknown** out) {
    CComObject<CTestTextItem>* object = nullptr;
    HRESULT hr = CComObject<CTestTextItem>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> spItem = object->GetUnknown();
    object->m_text = heading;
    object->m_path = path;
    CComPtr<IContentItem> spContent;
    hr = spItem->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&spContent));
    if (FAILED(hr)) return hr;
    spContent->SetItemFlags(2);
    spContent->SetDisplayFlags(0x100);
    CComBSTR h(heading.c_str()), s(subtitle.c_str()), t(status.c_str());
    spContent->SetHeading(h);
    spContent->SetSubtitle(s);
    spContent->SetStatus(t);
    *out = spItem.Detach();
    return S_OK;
}

STDMETHODIMP CTestTextItem::Open() {
    if (!m_path.empty()) return Shell(m_path);
    if (m_text.compare(0, 7, L"http://") == 0 || m_text.compare(0, 8, L"https://") == 0) return Shell(m_text);
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"Tst", 0, path))
        return HRESULT_FROM_WIN32(GetLastError());
    std::wstring textPath = path;
    DeleteFileW(path);
    textPath += L".txt";
    HRESULT hr = WriteText(textPath, m_text);
    if (FAILED(hr)) return hr;
    return Shell(textPath);
}

STDMETHODIMP CTestTextItem::CreateDetailsView(BSTR* /*title*/, int* /*flags*/, IUnknown** view,
                                              VARIANT_BOOL* /*cancel*/) {
    if (!view) return E_POINTER;
    *view = nullptr;
    CComObject<CTestDetailsView>* object = nullptr;
    HRESULT hr = CComObject<CTestDetailsView>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->m_text = m_text;
    object->AddRef();
    *view = object->GetUnknown();
    return S_OK;
}

STDMETHODIMP CTestTextItem::OnRemoving(VARIANT_BOOL* cancel) {
    if (!cancel) return E_POINTER;
    *cancel = m_text.compare(0, 4, L"keep") == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CTestTextItem::QueryContextMenu(HMENU menu, UINT /*index*/, UINT first, UINT /*last*/, UINT /*flags*/) {
    AppendMenuW(menu, MF_STRING, first + 1, L"&Open");
    SetMenuDefaultItem(menu, first + 1, FALSE);
    AppendMenuW(menu, MF_STRING, first + 2, L"&Copy");
    AppendMenuW(menu, MF_STRING, first + 3, L"&Save...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, first + 4, L"&Remove");
    return S_OK;
}

STDMETHODIMP CTestTextItem::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    if (!info) return E_POINTER;
    switch (reinterpret_cast<UINT_PTR>(info->lpVerb)) {
    case 1: return Open();
    case 2: return Copy();
    case 3: return Save(info->hwnd);
    case 4: return Remove();
    default: return S_OK;
    }
}

HRESULT CTestTextItem::Copy() {
    if (!OpenClipboard(nullptr)) return HRESULT_FROM_WIN32(GetLastError());
    EmptyClipboard();
    const size_t size = (m_text.size() + 1) * sizeof(wchar_t);
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, size);
    if (data) {
        memcpy(GlobalLock(data), m_text.c_str(), size);
        GlobalUnlock(data);
        if (!SetClipboardData(CF_UNICODETEXT, data)) GlobalFree(data);
    }
    CloseClipboard();
    return data ? S_OK : E_OUTOFMEMORY;
}

HRESULT CTestTextItem::Save(HWND owner) {
    wchar_t path[MAX_PATH] = L"item.txt";
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = L"Text files\0*.txt\0All files\0*.*\0";
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_EXPLORER;
    if (!GetSaveFileNameW(&dialog)) return S_FALSE;
    return WriteText(path, m_text);
}

HRESULT CTestTextItem::Remove() {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    OnRemoving(&cancel);
    if (cancel != VARIANT_FALSE || !m_spUnkSite) return S_OK;
    CComPtr<ITestContainer> spContainer;
    if (SUCCEEDED(m_spUnkSite->QueryInterface(IID_ITestContainer, reinterpret_cast<void**>(&spContainer))))
        spContainer->RemoveTestItem(GetUnknown());
    return S_OK;
}
