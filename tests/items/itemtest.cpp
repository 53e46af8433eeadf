/*
 * Gives the item tests their COM plumbing: functions that drive an item through its interfaces,
 * plus a friend and a container for it to talk to. The functions record a failed step as a gtest
 * failure and, where they return something, hand back a blank, null or error value, so the calling
 * test decides whether to go on. Friend and container start with count 0 and get their first
 * reference from the smart pointer that Make returns. The container holds what it lists and
 * becomes its site, which is how an item can reach RemoveItem.
 */
#include "tests/items/itemtest.h"

#include "items/itemfactory.h"
#include "p2p/xml/xmlelement.h"

namespace {

// Takes the length from the BSTR itself, so embedded nulls survive; a NULL BSTR reads as an empty
// string.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

}  // namespace

CListEntry ReadListEntry(IUnknown* item) {
    CListEntry entry;
    CComPtr<IContentItem> content;
    CComPtr<IHostContentItemState> state;
    EXPECT_EQ(S_OK, item->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&content)));
    EXPECT_EQ(S_OK, item->QueryInterface(IID_IHostContentItemState, reinterpret_cast<void**>(&state)));
    // A missing interface is already reported above; the blank entry spares the calls below a null
    // pointer.
    if (!content || !state) return entry;
    CComBSTR heading, snippet, subtitle;
    EXPECT_EQ(S_OK, content->GetHeading(&heading));
    EXPECT_EQ(S_OK, state->GetSnippet(&snippet));
    EXPECT_EQ(S_OK, state->GetSubtitle(&subtitle));
    entry.heading = Text(heading);
    entry.snippet = Text(snippet);
    entry.subtitle = Text(subtitle);
    CComPtr<IPicture> small, large;
    entry.images = SUCCEEDED(state->GetImages(&small, &large)) && small && large;
    return entry;
}

CComPtr<ISharedItem> ImportItem(IDataObject* data) {
    CComPtr<ISharedItem> item;
    EXPECT_EQ(S_OK, CreateItemFromData(data, false, &item));
    return item;
}

CComPtr<ISharedItem> ReceiveItem(const std::string& printed, IUnknown* sender) {
    std::unique_ptr<p2p::XmlElement> element = p2p::XmlElement::ForStr(printed);
    EXPECT_TRUE(element) << printed;
    CComPtr<ISharedItem> item;
    // Text that does not parse gives a NULL item. The element is freed on return, so an item must
    // not keep a pointer to it.
    if (element) {
        EXPECT_EQ(S_OK, CreateItemFromXml(sender, element.get(), nullptr, &item));
    }
    return item;
}

std::unique_ptr<p2p::XmlElement> DescribeInline(ISharedItem* item, const p2p::QName& name) {
    p2p::XmlElement* raw = nullptr;
    // Starts as true, so the check below passes only if Describe really writes false.
    bool needsTunnel = true;
    EXPECT_EQ(S_OK, item->Describe(nullptr, &raw, &needsTunnel));
    std::unique_ptr<p2p::XmlElement> element(raw);
    EXPECT_FALSE(needsTunnel);
    if (!element) return std::make_unique<p2p::XmlElement>(p2p::QName("", "missing"));
    EXPECT_EQ(name, element->Name());
    EXPECT_TRUE(element->Attrs().empty());
    return element;
}

HRESULT OpenItem(IUnknown* item) {
    CComPtr<IContentItemCallbacks> callbacks;
    EXPECT_EQ(S_OK, item->QueryInterface(IID_IContentItemCallbacks, reinterpret_cast<void**>(&callbacks)));
    return callbacks ? callbacks->Open() : E_NOINTERFACE;
}

void EmptyTheClipboard() {
    // ASSERT leaves only this function; the calling test runs on.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
}

CClipboardTexts ReadClipboardTexts() {
    CClipboardTexts texts;
    EXPECT_TRUE(OpenClipboard(nullptr));
    // The clipboard owns both handles, so they are unlocked but not freed, and the texts are
    // copied before it closes. Windows converts between the two formats, so one can be present
    // though only the other was set.
    HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
    HANDLE ansi = GetClipboardData(CF_TEXT);
    texts.unicode = unicode ? static_cast<const wchar_t*>(GlobalLock(unicode)) : L"(none)";
    if (unicode) GlobalUnlock(unicode);
    texts.ansi = ansi ? static_cast<const char*>(GlobalLock(ansi)) : "(none)";
    if (ansi) GlobalUnlock(ansi);
    CloseClipboard();
    return texts;
}

CComPtr<IFriend> CTestFriend::Make(PCWSTR name) {
    CComObject<CTestFriend>* person = nullptr;
    if (FAILED(CComObject<CTestFriend>::CreateInstance(&person))) return nullptr;
    person->m_name = name;
    person->m_hasName = name != nullptr;
    return CComPtr<IFriend>(person);
}

STDMETHODIMP CTestFriend::GetDisplayName(BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    // The out value is already NULL here, so a caller that frees it after the failure does no
    // harm.
    if (!m_hasName) return E_FAIL;
    *name = SysAllocString(m_name);
    return *name ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CTestFriend::GetAddress(BSTR* address) {
    if (!address) return E_POINTER;
    *address = SysAllocString(L"friend@example.com/sidebar");
    return *address ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CTestFriend::IsShareable(VARIANT_BOOL* shareable) {
    if (!shareable) return E_POINTER;
    *shareable = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CTestFriend::GetImageIndex(int* image) {
    if (!image) return E_POINTER;
    *image = 0;
    return S_OK;
}

HRESULT InvokeCommand(IUnknown* item, LPCSTR verb) {
    CComPtr<IContextMenu> menu;
    HRESULT hr = item->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu));
    if (FAILED(hr)) return hr;
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = verb;
    return menu->InvokeCommand(&info);
}

CComPtr<IItemContainer> CTestContainer::Make(CTestContainer** container) {
    CComObject<CTestContainer>* object = nullptr;
    if (FAILED(CComObject<CTestContainer>::CreateInstance(&object))) return nullptr;
    *container = object;
    // The caller's raw pointer adds no reference: it is good only while this returned one, or
    // another, keeps the object alive.
    return CComPtr<IItemContainer>(object);
}

void CTestContainer::List(IUnknown* item) {
    CComPtr<IUnknown> identity;
    // COM promises a stable pointer only for IUnknown, and RemoveItem compares addresses, so the
    // identity is what gets stored.
    item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    CComPtr<IObjectWithSite> withSite;
    if (SUCCEEDED(item->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite))))
        withSite->SetSite(static_cast<IItemContainer*>(this));
    m_listed.push_back(identity);
}

STDMETHODIMP_(void) CTestContainer::RemoveItem(IUnknown* item) {
    // Recorded before the search, so a call for an item that is not listed shows up too.
    m_removed.push_back(item);
    for (auto it = m_listed.begin(); it != m_listed.end(); ++it) {
        if (it->p != item) continue;
        // The site goes with the entry, as the panel takes it back.
        CComPtr<IUnknown> gone = std::move(*it);
        // `gone` still holds its reference here, so the container lets go only at return, when
        // m_listed is whole again. An item listed twice loses just its first entry.
        m_listed.erase(it);
        return;
    }
}
