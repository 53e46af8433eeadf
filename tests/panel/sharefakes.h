// Fakes at the share dialog's seams: an item with an editable details view
// and a talk service with its friends (the site's ambient properties are the
// tests' common CFakeAmbient).
//
// The item, friends and talk service are plain objects that the test owns
// (on its stack); they count their references and are never deleted by a
// Release, so a test can see every reference the dialog takes and gives
// back. The view is a real ActiveX control (the class library's
// CComControl with a multi-line edit child), made by the item for each
// CreateDetailsView as the item kinds do.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "classlib/comptr.h"
#include "items/shareditem.h"

// Counts the references to a fake of the test's own; never deletes it.
template <class... Interfaces>
class CCounted : public Interfaces... {
public:
    ULONG refs = 1;  // the test's own

    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
};

// How many fake views are alive; a view dies with its last reference.
int LiveFakeViews();

// What the item's CreateDetailsView and the view's SetFlags do.
struct CFakeViewBehaviour {
    HRESULT createResult = S_OK;
    bool setCancel = false;
    bool giveView = true;
    HRESULT setFlagsResult = S_OK;
};

class CFakeItem : public CCounted<ISharedItem, IContentItemCallbacks> {
public:
    CFakeItem() = default;
    CFakeItem(const CFakeItem&) = delete;
    CFakeItem& operator=(const CFakeItem&) = delete;

    bool answerCallbacks = true;
    CFakeViewBehaviour behaviour;
    std::wstring text = L"Hello";  // the view's initial text

    int flagsGiven = 0;        // what CreateDetailsView was handed
    int flagsSet = 0;          // what reached the view's SetFlags
    bool windowAtSetFlags = false;
    int updates = 0;           // UpdateFromView calls
    std::wstring updatedText;  // the view's text at the last one

    // *** IUnknown methods ***
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;

    // *** ISharedItem methods ***
    STDMETHOD(Describe)(IUnknown*, p2p::XmlElement**, bool*) override { return E_NOTIMPL; }
    STDMETHOD(Send)(IUnknown*, p2p::XmlElement*, p2p::StreamInterface*) override { return E_NOTIMPL; }
    STDMETHOD(UpdateFromView)(IUnknown* view) override;

    // *** IContentItemCallbacks methods ***
    STDMETHOD(Draw)(int, HDC, const RECT*) override { return E_NOTIMPL; }
    STDMETHOD(GetHeight)(int, HDC, int, int*) override { return E_NOTIMPL; }
    STDMETHOD(Open)() override { return E_NOTIMPL; }
    STDMETHOD(CreateDetailsView)(BSTR* title, int* flags, IUnknown** view, VARIANT_BOOL* cancel) override;
    STDMETHOD(OnRemoving)(VARIANT_BOOL*) override { return E_NOTIMPL; }
};

class CFakeFriend : public CCounted<IFriend> {
public:
    CFakeFriend(std::wstring name, bool shareable, int image, bool answerFriend = true)
        : name(std::move(name)), shareable(shareable), image(image), answerFriend(answerFriend) {}
    CFakeFriend(const CFakeFriend&) = delete;
    CFakeFriend& operator=(const CFakeFriend&) = delete;

    std::wstring name;
    bool shareable;
    int image;
    bool answerFriend;  // false: a plain object in the friend array
    std::wstring address = L"friend@example.org";

    // *** IUnknown methods ***
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;

    // *** IFriend methods ***
    STDMETHOD(GetDisplayName)(BSTR* out) override;
    STDMETHOD(GetAddress)(BSTR* out) override;
    STDMETHOD(IsShareable)(VARIANT_BOOL* out) override;
    STDMETHOD(GetImageIndex)(int* out) override;
};

class CFakeTalkService : public CCounted<ITalkService> {
public:
    CFakeTalkService() = default;
    CFakeTalkService(const CFakeTalkService&) = delete;
    CFakeTalkService& operator=(const CFakeTalkService&) = delete;

    HRESULT friendsResult = S_OK;
    bool giveArray = true;              // false: GetFriends answers VT_EMPTY
    std::vector<IUnknown*> friends;     // not owned; NULL: an element holding a number
    HRESULT sendResult = S_OK;
    std::vector<std::pair<std::wstring, std::wstring>> sent;  // (to, text) of each SendMessage
    std::function<void()> onSend;  // runs within each SendMessage, after it is recorded

    // *** IUnknown methods ***
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;

    // *** ITalkService methods ***
    STDMETHOD(SendMessage)(BSTR to, BSTR text) override;
    STDMETHOD(GetFriends)(VARIANT* out) override;
};
