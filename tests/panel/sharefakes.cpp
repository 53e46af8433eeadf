#include "tests/panel/sharefakes.h"

#include "items/detailsview.h"

#include "classlib/atlstring.h"
#include "classlib/comcontrol.h"
#include "classlib/comobject.h"
#include "classlib/containedwindow.h"
#include "classlib/oleinplaceactiveobjectimpl.h"
#include "classlib/oleinplaceobjectwindowlessimpl.h"
#include "classlib/olecontrolimpl.h"
#include "classlib/oleobjectimpl.h"
#include "classlib/viewobjecteximpl.h"

namespace {

int g_liveViews = 0;

// With answer false the object still admits to IUnknown, so it can sit in an array of objects yet
// refuse its real interface.
template <class T, class Interface>
HRESULT AnswerQuery(T* self, REFIID iid, void** out, bool answer) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The cast goes through Interface because a class with several COM bases has more than one
    // IUnknown; this also gives the same identity pointer each time.
    if (iid == IID_IUnknown || (answer && iid == __uuidof(Interface))) *out = static_cast<Interface*>(self);
    if (!*out) return E_NOINTERFACE;
    self->AddRef();
    return S_OK;
}

// A windowed details view with a multi-line edit child that fills it; the
// edit is read-only unless the flags say editable, as the text view's.
class CFakeTextView : public CComObjectRoot,
                      public CComControl<CFakeTextView>,
                      public IViewObjectExImpl<CFakeTextView>,
                      public IOleInPlaceObjectWindowlessImpl<CFakeTextView>,
                      public IOleInPlaceActiveObjectImpl<CFakeTextView>,
                      public IOleControlImpl<CFakeTextView>,
                      public IOleObjectImpl<CFakeTextView>,
                      public IDetailsView {
public:
    // The edit's messages go to alternate map 1, which is empty, so they get the edit's default
    // handling.
    CFakeTextView() : m_wndEdit(L"Edit", this, 1) {
        // Rules out windowless activation: the edit child needs a real parent window.
        m_bWindowOnly = true;
        ++g_liveViews;
    }
    ~CFakeTextView() override { --g_liveViews; }

    BEGIN_COM_MAP(CFakeTextView)
        COM_INTERFACE_ENTRY(IDetailsView)
        COM_INTERFACE_ENTRY(IDetailsViewFlags)
        COM_INTERFACE_ENTRIES_CONTROL()
    END_COM_MAP()

    BEGIN_MSG_MAP(CFakeTextView)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        CHAIN_MSG_MAP(CComControl<CFakeTextView>)
    ALT_MSG_MAP(1)
    END_MSG_MAP()

    // *** IDetailsViewFlags methods ***
    STDMETHOD(SetFlags)(const int* flags) override {
        m_item->flagsSet = *flags;
        m_item->windowAtSetFlags = m_hWnd != nullptr;
        // Refused flags are still recorded in the item but not kept here, so m_flags stays 0 and
        // the edit comes up read-only.
        if (SUCCEEDED(m_item->behaviour.setFlagsResult)) m_flags = *flags;
        return m_item->behaviour.setFlagsResult;
    }

    // *** IDetailsView methods ***
    void SetText(const CString& text) override { m_text = text; }
    // Once the edit exists its content replaces m_text; before that the last SetText answers. The
    // reference is to the member, so a later call can change what it shows.
    const CString& GetText() override {
        if (m_wndEdit.m_hWnd) {
            // One extra character holds the terminator, which the returned count leaves out:
            // "Hello" needs a buffer of 6, and 5 comes back as the final size.
            std::wstring text(static_cast<size_t>(m_wndEdit.GetWindowTextLength()) + 1, L'\0');
            text.resize(static_cast<size_t>(m_wndEdit.GetWindowText(&text[0], static_cast<int>(text.size()))));
            m_text = CString(text.c_str());
        }
        return m_text;
    }

    CFakeItem* m_item = nullptr;  // the test's, outlives the view

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
        DWORD style = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
        if (!(m_flags & DVF_EDITABLE)) style |= ES_READONLY;
        RECT client;
        GetClientRect(&client);
        m_wndEdit.Create(m_hWnd, client, m_text.GetString(), style);
        // Answering -1 to WM_CREATE makes the creation of the whole view window fail.
        return m_wndEdit.m_hWnd ? 0 : -1;
    }
    LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
        if (m_wndEdit.m_hWnd) m_wndEdit.MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam));
        return 0;
    }

    CContainedWindow m_wndEdit;
    CString m_text;
    int m_flags = 0;
};

}  // namespace

int LiveFakeViews() {
    return g_liveViews;
}

STDMETHODIMP CFakeItem::QueryInterface(REFIID iid, void** out) {
    // With answerCallbacks off, the request falls through to AnswerQuery, which doesn't know this
    // interface and answers E_NOINTERFACE.
    if (out && iid == IID_IContentItemCallbacks && answerCallbacks) {
        *out = static_cast<IContentItemCallbacks*>(this);
        AddRef();
        return S_OK;
    }
    return AnswerQuery<CFakeItem, ISharedItem>(this, iid, out, true);
}

STDMETHODIMP CFakeItem::CreateDetailsView(BSTR* /*title*/, int* flags, IUnknown** view, VARIANT_BOOL* cancel) {
    flagsGiven = *flags;
    if (FAILED(behaviour.createResult)) return behaviour.createResult;
    // Independent of giveView: a test can have cancel set and a view returned together.
    if (behaviour.setCancel) *cancel = VARIANT_TRUE;
    if (!behaviour.giveView) return S_OK;
    CComObject<CFakeTextView>* object = nullptr;
    HRESULT hr = CComObject<CFakeTextView>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    // Needed before anyone calls SetFlags, which uses m_item without a check.
    object->m_item = this;
    object->SetText(CString(text.c_str()));
    // CreateInstance leaves the count at zero, so this query takes the first reference and the
    // caller owns the view.
    return object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(view));
}

STDMETHODIMP CFakeItem::UpdateFromView(IUnknown* view) {
    ++updates;
    CComPtr<IDetailsView> spView;
    // A view that is null or of another kind still counts as an update, but updatedText keeps its
    // earlier value.
    if (view && SUCCEEDED(view->QueryInterface(IID_IDetailsView, reinterpret_cast<void**>(&spView))))
        updatedText = spView->GetText().GetString();
    return S_OK;
}

STDMETHODIMP CFakeFriend::QueryInterface(REFIID iid, void** out) {
    return AnswerQuery<CFakeFriend, IFriend>(this, iid, out, answerFriend);
}

STDMETHODIMP CFakeFriend::GetDisplayName(BSTR* out) {
    *out = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CFakeFriend::GetAddress(BSTR* out) {
    *out = SysAllocStringLen(address.data(), static_cast<UINT>(address.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CFakeFriend::IsShareable(VARIANT_BOOL* out) {
    *out = shareable ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CFakeFriend::GetImageIndex(int* out) {
    // A negative image stands for a friend without one; out is left untouched.
    if (image < 0) return E_FAIL;
    *out = image;
    return S_OK;
}

STDMETHODIMP CFakeTalkService::QueryInterface(REFIID iid, void** out) {
    return AnswerQuery<CFakeTalkService, ITalkService>(this, iid, out, true);
}

STDMETHODIMP CFakeTalkService::SendMessage(BSTR to, BSTR text) {
    sent.emplace_back(std::wstring(to, SysStringLen(to)), std::wstring(text, SysStringLen(text)));
    // Runs after the strings are copied and before sendResult is read, so the callback may inspect
    // the message and change the answer.
    if (onSend) onSend();
    return sendResult;
}

STDMETHODIMP CFakeTalkService::GetFriends(VARIANT* out) {
    VariantInit(out);
    if (FAILED(friendsResult)) return friendsResult;
    if (!giveArray) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(friends.size()));
    if (!array) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(friends.size()); ++i) {
        VARIANT element;
        VariantInit(&element);
        if (IUnknown* object = friends[static_cast<size_t>(i)]) {
            V_VT(&element) = VT_UNKNOWN;
            // Borrowed without AddRef, so element must not be cleared, which would release the
            // test's own reference.
            V_UNKNOWN(&element) = object;
        } else {
            V_VT(&element) = VT_I4;
            V_I4(&element) = 7;
        }
        SafeArrayPutElement(array, &i, &element);  // copies, with a reference of its own
    }
    // The array now belongs to the caller, whose VariantClear frees it and releases its elements.
    V_VT(out) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(out) = array;
    return S_OK;
}
