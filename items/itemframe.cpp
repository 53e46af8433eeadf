#include "items/itemframe.h"

#include <new>

#include "classlib/atlexception.h"
#include "classlib/atlstring.h"
#include "classlib/combstr.h"
#include "module/dromletinterfaces.h"
#include "support/resourcestring.h"

namespace {

// The calling thread's last error as an HRESULT, never a success.
HRESULT LastError() {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The host's values for a shareable item's list entry; what they mean is
// the host's.
constexpr int kItemFlags = 2;
constexpr int kDisplayFlags = 320;

// The friend's display name; fails when the object is no IFriend or has
// no name to give.
HRESULT GetFriendName(IUnknown* friendObject, CComBSTR& name) {
    CComPtr<IFriend> person;
    HRESULT hr = friendObject->QueryInterface(IID_IFriend, reinterpret_cast<void**>(&person));
    if (FAILED(hr)) return hr;
    return person->GetDisplayName(&name);  // a NULL BSTR is an empty name
}

// String-table text `id` with the name as its one insert.
HRESULT FormatLine(UINT id, BSTR name, CComBSTR& line) {
    try {
        CString text;
        text.FormatMessage(id, name);
        line = text.GetString();
        return S_OK;
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT Now(DATE* date) {
    SYSTEMTIME now;
    GetSystemTime(&now);
    return SystemTimeToVariantTime(&now, date) ? S_OK : E_UNEXPECTED;
}

// "From <name>" and the source, on the entry.
HRESULT ShowSender(IContentItemEx* entry, IUnknown* friendObject) {
    CComBSTR name;
    HRESULT hr = GetFriendName(friendObject, name);
    if (FAILED(hr)) return hr;
    CComBSTR line;
    hr = FormatLine(IDS_FROM, name, line);
    if (FAILED(hr)) return hr;
    hr = entry->SetSubtitle(line);
    if (FAILED(hr)) return hr;
    return entry->SetSource(name);
}

}  // namespace

HRESULT ShowItemReceivedFrom(IUnknown* item, IUnknown* friendObject) {
    if (!item) return E_POINTER;
    CComPtr<IContentItem> entry;
    HRESULT hr = item->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry));
    if (FAILED(hr)) return hr;
    hr = entry->SetItemFlags(kItemFlags);
    if (FAILED(hr)) return hr;
    hr = entry->SetDisplayFlags(kDisplayFlags);
    if (FAILED(hr)) return hr;

    CComPtr<IContentItemEx> entryEx;
    hr = item->QueryInterface(IID_IContentItemEx, reinterpret_cast<void**>(&entryEx));
    if (FAILED(hr)) return hr;
    // A sender whose name cannot be read still leaves the time to be set.
    const HRESULT sender = friendObject ? ShowSender(entryEx, friendObject) : S_OK;
    DATE created = 0;
    hr = Now(&created);
    if (FAILED(hr)) return hr;
    hr = entryEx->SetTimeCreated(created);
    if (FAILED(hr)) return hr;
    return sender;
}

HRESULT ShowItemSentTo(IUnknown* item, IUnknown* friendObject) {
    if (!item || !friendObject) return E_POINTER;
    CComBSTR name;
    HRESULT hr = GetFriendName(friendObject, name);
    if (FAILED(hr)) return hr;
    CComPtr<IContentItem> entry;
    hr = item->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry));
    if (FAILED(hr)) return hr;
    CComBSTR line;
    hr = FormatLine(IDS_TO, name, line);
    if (FAILED(hr)) return hr;
    return entry->SetSubtitle(line);
}

HRESULT RemoveItemThroughSite(IUnknown* site, IUnknown* item) {
    if (!site) return S_OK;
    // The container's release of the item may be its last: keep it whole
    // until this call is over.
    CComPtr<IUnknown> keepAlive(item);
    CComPtr<IItemContainer> container;
    if (FAILED(site->QueryInterface(IID_IItemContainer, reinterpret_cast<void**>(&container)))) return S_OK;
    container->RemoveItem(item);
    return S_OK;
}

HRESULT CItemMenuBuilder::AddCommand(UINT offset, UINT textId) noexcept {
    try {
        const CString text = LoadResourceString(textId);
        const UINT id = m_firstId + offset;
        if (!AppendMenuW(m_menu, MF_STRING, id, text)) return LastError();
        if (offset == CMD_OPEN && !SetMenuDefaultItem(m_menu, id, FALSE)) return LastError();
        ++m_commands;
        return S_OK;
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CItemMenuBuilder::AddSeparator() noexcept {
    return AppendMenuW(m_menu, MF_SEPARATOR, 0, nullptr) ? S_OK : LastError();
}
