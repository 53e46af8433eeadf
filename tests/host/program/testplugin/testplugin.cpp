#include "tests/host/program/testplugin/testplugin.h"

#include <shellapi.h>

#include "classlib/combstr.h"
#include "classlib/comvariant.h"
#include "tests/host/program/testplugin/testitems.h"
#include "tests/host/program/testplugin/testsharedialog.h"

namespace {

constexpr UINT kPaste = 100;
constexpr UINT kRemoveAll = 101;
constexpr wchar_t kCaption[] = L"Test Plug-in";

std::wstring FileName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

HRESULT CTestPlugin::GetHelper(IPanelHelper** helper) {
    return QueryInterface(IID_IPanelHelper, reinterpret_cast<void**>(helper));
}

// *** IObjectWithSite methods ***

STDMETHODIMP CTestPlugin::SetSite(IUnknown* site) {
    m_spSite = site;
    if (!site) return S_OK;
    CComPtr<IPanelHelper> spHelper;
    HRESULT hr = GetHelper(&spHelper);
    if (FAILED(hr)) return hr;
    spHelper->SetTitle(CComBSTR(L"Test Panel"));
    CComPtr<IServiceProvider> spServices;
    hr = site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&spServices));
    if (FAILED(hr)) return hr;
    hr = spServices->QueryService(SID_TalkService, IID_ITalkService, reinterpret_cast<void**>(&m_spTalk));
    if (FAILED(hr)) return hr;

    CComObject<CTestHintItem>* hint = nullptr;
    hr = CComObject<CTestHintItem>::CreateInstance(&hint);
    if (FAILED(hr)) return hr;
    m_spHint = hint->GetUnknown();
    CComPtr<IContentItem> spContent;
    hr = m_spHint->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&spContent));
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> spDrop;
    const bool drops = SUCCEEDED(site->QueryInterface(IID_IDropSupport, reinterpret_cast<void**>(&spDrop)));
    spContent->SetHeading(CComBSTR(drops ? L"Drop or paste text here & share it." : L"Paste text here & share it."));
    ShowHint();
    return S_OK;
}

STDMETHODIMP CTestPlugin::GetSite(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return m_spSite ? m_spSite->QueryInterface(iid, out) : E_FAIL;
}

// *** The list ***

void CTestPlugin::ShowHint() {
    CComPtr<IPanelHelper> spHelper;
    if (!m_spHint || FAILED(GetHelper(&spHelper))) return;
    spHelper->AddItem(m_spHint, 1);
    m_hintShown = true;
    Layout();
}

HRESULT CTestPlugin::AddItem(IUnknown* item) {
    CComPtr<IPanelHelper> spHelper;
    HRESULT hr = GetHelper(&spHelper);
    if (FAILED(hr)) return hr;
    if (m_hintShown) {
        spHelper->RemoveItem(m_spHint);
        m_hintShown = false;
    }
    hr = spHelper->AddItem(item, 1);
    CComPtr<IObjectWithSite> spWithSite;
    if (SUCCEEDED(item->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&spWithSite))))
        spWithSite->SetSite(GetUnknown());
    Layout();
    return hr;
}

STDMETHODIMP CTestPlugin::RemoveTestItem(IUnknown* item) {
    CComPtr<IPanelHelper> spHelper;
    HRESULT hr = GetHelper(&spHelper);
    if (FAILED(hr)) return hr;
    spHelper->RemoveItem(item);
    CComVariant items;
    if (SUCCEEDED(spHelper->GetItems(&items)) && items.vt == (VT_ARRAY | VT_VARIANT) &&
        items.parray->rgsabound[0].cElements == 0)
        ShowHint();
    Layout();
    return S_OK;
}

void CTestPlugin::Layout() {
    CComPtr<IPanelMetrics> spMetrics;
    CComPtr<IPanelHelper> spHelper;
    if (!m_spSite || FAILED(m_spSite->QueryInterface(IID_IPanelMetrics, reinterpret_cast<void**>(&spMetrics))) ||
        FAILED(GetHelper(&spHelper)))
        return;
    int width = 0, height = 0;
    spMetrics->GetWidth(&width);
    spMetrics->GetHeight(&height);
    CComVariant items;
    if (FAILED(spHelper->GetItems(&items)) || items.vt != (VT_ARRAY | VT_VARIANT)) return;
    VARIANT* elements = nullptr;
    if (FAILED(SafeArrayAccessData(items.parray, reinterpret_cast<void**>(&elements)))) return;
    int y = 0;
    for (ULONG i = 0; i < items.parray->rgsabound[0].cElements; ++i) {
        CComPtr<IContentItemPlacement> spPlace;
        if (elements[i].vt != VT_UNKNOWN || !elements[i].punkVal ||
            FAILED(elements[i].punkVal->QueryInterface(IID_IContentItemPlacement, reinterpret_cast<void**>(&spPlace))))
            continue;
        if (elements[i].punkVal == m_spHint) {
            spPlace->SetBounds(0, 0, width, height);
        } else {
            spPlace->SetBounds(0, y, width, m_itemHeight);
            y += m_itemHeight;
        }
    }
    SafeArrayUnaccessData(items.parray);
}

// *** IPluginEvents methods ***

STDMETHODIMP CTestPlugin::OnNotification(int code) {
    if (code != PLUGIN_NOTIFY_LAYOUT || !m_spSite) return S_OK;
    CComPtr<IContentItemMeasure> spMeasure;
    if (SUCCEEDED(CoCreateInstance(CLSID_ContentItemHelper, nullptr, CLSCTX_ALL, IID_IContentItemMeasure,
                                   reinterpret_cast<void**>(&spMeasure)))) {
        CComPtr<IContentItem> spContent;
        if (SUCCEEDED(spMeasure->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&spContent)))) {
            spContent->SetHeading(CComBSTR(L"M"));
            spContent->SetDisplayFlags(0x100);
            int height = 0;
            if (SUCCEEDED(spMeasure->GetHeight(0, nullptr, 100, &height))) m_itemHeight = height + 4;
        }
    }
    Layout();
    return S_OK;
}

STDMETHODIMP CTestPlugin::OnTalkMessage(IUnknown* from, BSTR text) {
    CComPtr<IFriend> spFriend;
    CComBSTR name;
    if (from && SUCCEEDED(from->QueryInterface(IID_IFriend, reinterpret_cast<void**>(&spFriend))))
        spFriend->GetDisplayName(&name);
    const std::wstring body = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    const std::wstring sender = name ? std::wstring(name, name.Length()) : std::wstring(L"?");
    CComPtr<IUnknown> spItem;
    HRESULT hr = CTestTextItem::Create(body, L"From " + sender, L"(received)", std::wstring(), &spItem);
    if (FAILED(hr)) return hr;
    return AddItem(spItem);
}

// *** IContextMenu methods ***

STDMETHODIMP CTestPlugin::QueryContextMenu(HMENU menu, UINT /*index*/, UINT first, UINT /*last*/, UINT /*flags*/) {
    AppendMenuW(menu, MF_STRING, first + kPaste, L"&Paste");
    AppendMenuW(menu, MF_STRING, first + kRemoveAll, L"&Remove All");
    return S_OK;
}

STDMETHODIMP CTestPlugin::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    if (!info) return E_POINTER;
    const UINT_PTR verb = reinterpret_cast<UINT_PTR>(info->lpVerb);
    if (verb == kPaste) return Paste();
    if (verb == kRemoveAll) {
        CComPtr<IPanelHelper> spHelper;
        HRESULT hr = GetHelper(&spHelper);
        if (FAILED(hr)) return hr;
        spHelper->RemoveAllItems();
        ShowHint();
    }
    return S_OK;
}

bool CTestPlugin::OneFile(IDataObject* data, std::wstring* path) {
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (!data || FAILED(data->GetData(&format, &medium))) return false;
    HDROP drop = static_cast<HDROP>(medium.hGlobal);
    bool one = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1;
    if (one && path) {
        wchar_t name[MAX_PATH] = {};
        DragQueryFileW(drop, 0, name, MAX_PATH);
        *path = name;
    }
    ReleaseStgMedium(&medium);
    return one;
}

HRESULT CTestPlugin::Paste() {
    if (CountClipboardFormats() == 0) {
        MessageBoxW(nullptr, L"There's nothing on the Clipboard!", kCaption, MB_ICONERROR);
        return S_OK;
    }
    CComPtr<IDataObject> spData;
    HRESULT hr = OleGetClipboard(&spData);
    if (FAILED(hr)) return hr;
    CComPtr<IUnknown> spItem;
    FORMATETC format = {CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    std::wstring path;
    if (SUCCEEDED(spData->GetData(&format, &medium))) {
        const auto* info = static_cast<const BITMAPINFOHEADER*>(GlobalLock(medium.hGlobal));
        const std::wstring heading = L"Picture " + std::to_wstring(info->biWidth) + L" x " +
                                     std::to_wstring(info->biHeight < 0 ? -info->biHeight : info->biHeight);
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
        hr = CTestTextItem::Create(heading, L"Pasted picture", L"(finished)", std::wstring(), &spItem);
    } else if (OneFile(spData, &path)) {
        hr = CTestTextItem::Create(FileName(path), L"Pasted file", L"(finished)", path, &spItem);
    } else {
        format.cfFormat = CF_UNICODETEXT;
        hr = spData->GetData(&format, &medium);
        if (FAILED(hr)) return hr;
        const std::wstring text = static_cast<const wchar_t*>(GlobalLock(medium.hGlobal));
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
        spData.Release();
        return ShareText(text);
    }
    if (FAILED(hr)) return hr;
    return AddItem(spItem);
}

HRESULT CTestPlugin::ShareText(const std::wstring& text) {
    if (!m_spTalk) return E_UNEXPECTED;
    CTestShareDialog dialog(m_spTalk);
    if (dialog.DoModal() != IDOK || !dialog.m_spChosen) return S_FALSE;
    CComBSTR address, name;
    HRESULT hr = dialog.m_spChosen->GetAddress(&address);
    if (FAILED(hr)) return hr;
    dialog.m_spChosen->GetDisplayName(&name);
    CComBSTR body(text.c_str());
    hr = m_spTalk->SendMessage(address, body);
    if (FAILED(hr)) {
        wchar_t message[512];
        swprintf(message, ARRAYSIZE(message), L"Could not send to %ls (0x%08lX).", static_cast<BSTR>(name),
                 static_cast<unsigned long>(hr));
        MessageBoxW(nullptr, message, kCaption, MB_ICONERROR);
        return hr;
    }
    CComPtr<IUnknown> spItem;
    hr = CTestTextItem::Create(text, L"To " + std::wstring(name, name.Length()), L"(sent)", std::wstring(), &spItem);
    if (FAILED(hr)) return hr;
    return AddItem(spItem);
}

// *** IDropTarget methods ***

STDMETHODIMP CTestPlugin::DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    m_dropAcceptable = OneFile(data, nullptr);
    return DragOver(keys, point, effect);
}

STDMETHODIMP CTestPlugin::DragOver(DWORD /*keys*/, POINTL /*point*/, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    *effect = m_dropAcceptable ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
}

STDMETHODIMP CTestPlugin::Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    std::wstring path;
    if (OneFile(data, &path)) {
        CComPtr<IUnknown> spItem;
        if (SUCCEEDED(CTestTextItem::Create(FileName(path), L"Dropped file", L"(finished)", path, &spItem)))
            AddItem(spItem);
    }
    return DragOver(keys, point, effect);
}
