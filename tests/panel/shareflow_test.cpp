// CPlugin's share flow and routing against the real host classes: talk
// messages routed by namespace (hostile ones included), the friend lookup
// for incoming tunnels and what becomes of their streams, sharing a text
// through the real "Share Item" dialog, Paste, Remove All, and drops
// through the host program's drop target. Modal windows are answered
// through window messages from their own loops.
#include "tests/panel/plugintest.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/utf8conversion.h"
#include "engine/jingleclient.h"
#include "host/program/hostdataobject.h"
#include "host/program/paneldroptarget.h"
#include "items/descriptionnames.h"
#include "items/itemfactory.h"
#include "p2p/xml/xmlelement.h"
#include "panel/offeredstream.h"
#include "tests/common/messagepump.h"
#include "tests/common/modalanswer.h"
#include "tests/panel/dialogdriver.h"
#include "tests/panel/sharefakes.h"

namespace {

const std::wstring kBobAddress = L"bob@example.com/sidebar";

std::wstring Text(const CComBSTR& text) {
    return text ? std::wstring(text, text.Length()) : std::wstring();
}

std::wstring Ns() {
    return WideFromUtf8(NS_DROMLET);
}

// A stream of the test's own that says whether it was closed and deleted.
class CFakeStream : public p2p::StreamInterface {
public:
    struct Seen {
        bool closed = false;
        bool deleted = false;
    };
    explicit CFakeStream(Seen* seen) : m_seen(seen) {}
    ~CFakeStream() override { m_seen->deleted = true; }
    p2p::StreamState GetState() const override { return p2p::SS_OPENING; }
    p2p::StreamResult Read(void*, size_t, size_t*, int*) override { return p2p::SR_BLOCK; }
    p2p::StreamResult Write(const void*, size_t, size_t*, int*) override { return p2p::SR_BLOCK; }
    void Close() override { m_seen->closed = true; }
    void Raise(int events) { SignalEvent(this, events, 0); }

private:
    Seen* m_seen;
};

// A session stanza's session type ("accept", ...), or its iq type in
// brackets when it carries no session.
std::string StanzaKind(const std::wstring& text) {
    std::unique_ptr<p2p::XmlElement> stanza = p2p::XmlElement::ForStr(Utf8FromWide(text));
    if (!stanza) return "?";
    for (p2p::XmlElement* child = stanza->FirstElement(); child; child = child->NextElement()) {
        if (child->Name().LocalPart() == "session") return child->Attr(p2p::QName("", "type"));
    }
    return "[" + stanza->Attr(p2p::QName("", "type")) + "]";
}

// Selects the first friend row and presses "&Share".
std::vector<CDialogDriver::Step> ShareWithFirstFriend() {
    return {[](HWND dialog) {
                LVITEMW state = {};
                state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                state.state = state.stateMask;
                SendMessageW(GetDlgItem(dialog, IDC_FRIEND_LIST), LVM_SETITEMSTATE, 0,
                             reinterpret_cast<LPARAM>(&state));
            },
            [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }};
}

std::vector<CDialogDriver::Step> Cancel() {
    return {[](HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }};
}

// A CF_HDROP of these paths, as the shell puts it on the clipboard.
HGLOBAL MakeDrop(const std::vector<std::wstring>& paths) {
    size_t chars = 1;
    for (const std::wstring& path : paths) chars += path.size() + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(drop + 1);
    for (const std::wstring& path : paths) {
        wmemcpy(out, path.c_str(), path.size() + 1);
        out += path.size() + 1;
    }
    GlobalUnlock(block);
    return block;
}

// Empties the clipboard and puts `format` with `data` on it (none for 0).
bool FillClipboard(UINT format, HGLOBAL data) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    if (format) SetClipboardData(format, data);
    CloseClipboard();
    return true;
}

// Two files of the test prefix that exist, for the file importer.
std::vector<std::wstring> TwoFiles() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    std::vector<std::wstring> paths = {std::wstring(folder) + L"shareflow-a.txt",
                                       std::wstring(folder) + L"shareflow-b.txt"};
    for (const std::wstring& path : paths) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    return paths;
}

// A drag source for OLE's own drag loop: it lets the loop run a few rounds
// over the target (DragEnter, then DragOver) and then drops or cancels,
// keeping the effect that the target last answered.
class CTestDropSource : public CComObjectRoot, public IDropSource {
public:
    BEGIN_COM_MAP(CTestDropSource)
        COM_INTERFACE_ENTRY(IDropSource)
    END_COM_MAP()

    bool drop = true;
    int rounds = 0;
    int feedbacks = 0;
    DWORD lastEffect = 0xFFFFFFFF;

    STDMETHOD(QueryContinueDrag)(BOOL /*escape*/, DWORD /*keys*/) override {
        if (++rounds < 4) return S_OK;
        return drop ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
    }
    STDMETHOD(GiveFeedback)(DWORD effect) override {
        ++feedbacks;
        lastEffect = effect;
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
};

// Counts the calls of OLE's drag loop on their way to the host's target.
class CCountingTarget : public CComObjectRoot, public IDropTarget {
public:
    BEGIN_COM_MAP(CCountingTarget)
        COM_INTERFACE_ENTRY(IDropTarget)
    END_COM_MAP()

    CComPtr<IDropTarget> next;
    int enters = 0;
    int drops = 0;

    STDMETHOD(DragEnter)(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
        ++enters;
        return next->DragEnter(data, keys, point, effect);
    }
    STDMETHOD(DragOver)(DWORD keys, POINTL point, DWORD* effect) override {
        return next->DragOver(keys, point, effect);
    }
    STDMETHOD(DragLeave)() override { return next->DragLeave(); }
    STDMETHOD(Drop)(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
        ++drops;
        return next->Drop(data, keys, point, effect);
    }
};

// A panel window of the test's own on which the host's drop target is
// registered with OLE, as the host program registers it on its panel; the
// cursor rests over it while OLE's drag loop runs, which finds the target
// under the cursor as for a real drag.
class CDropWindow {
public:
    explicit CDropWindow(IDropTarget* target) {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ShareFlowTestPanel";
        RegisterClassW(&windowClass);  // again for each test: already there is fine
        m_window = CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"panel", WS_POPUP | WS_VISIBLE, kLeft, kTop,
                                   kSize, kSize, nullptr, nullptr, windowClass.hInstance, nullptr);
        m_registered = m_window && SUCCEEDED(RegisterDragDrop(m_window, target));
    }
    ~CDropWindow() {
        if (m_registered) RevokeDragDrop(m_window);
        if (m_window) DestroyWindow(m_window);
    }
    bool Ready() const { return m_registered; }

    // Runs OLE's drag loop with `data` over the window; answers the final
    // effect, and in `source` what the target answered meanwhile.
    DWORD Drag(IDataObject* data, CComObject<CTestDropSource>* source, DWORD allowed) {
        SetCursorPos(kLeft + kSize / 2, kTop + kSize / 2);
        DWORD effect = 0;
        DoDragDrop(data, source, allowed, &effect);
        return effect;
    }

private:
    // Off the screen's centre, where other test programs' centred dialogs
    // and cascaded windows would be, so the cursor rests over this one.
    static constexpr int kLeft = 840;
    static constexpr int kTop = 600;
    static constexpr int kSize = 120;

    HWND m_window = nullptr;
    bool m_registered = false;
};

class ShareFlowTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        bob.address = kBobAddress;
        talk.friends = {&bob};
        CTestSite::Options options;
        options.talkService = &talk;
        site = CTestSite::Make(options);
        plugin = MakePlugin(&object);
        ASSERT_EQ(S_OK, CComQIPtr<IObjectWithSite>(plugin)->SetSite(site));
    }
    void TearDown() override {
        if (plugin) {
            CComQIPtr<IPanelHelper>(plugin)->RemoveAllItems();
            CComQIPtr<IObjectWithSite>(plugin)->SetSite(nullptr);
            plugin.Release();
        }
        site.Release();
        PumpPending();  // the panel's deferred releases
        OleUninitialize();
        PluginTest::TearDown();
    }

    HRESULT Talk(const std::wstring& text) {
        CComBSTR message(static_cast<int>(text.size()), text.data());
        return object->OnTalkMessage(&bob, message);
    }
    HRESULT Invoke(UINT offset) {
        CMINVOKECOMMANDINFO info = {};
        info.cbSize = sizeof(info);
        info.lpVerb = MAKEINTRESOURCEA(offset);
        return CComQIPtr<IContextMenu>(plugin)->InvokeCommand(&info);
    }
    // The listed headings, top first (the hint's included).
    std::vector<std::wstring> Headings() {
        std::vector<std::wstring> headings;
        for (const auto& item : Listed(plugin)) headings.push_back(Text(HeadingOf(item)));
        return headings;
    }
    std::wstring SubtitleOf(IUnknown* item) {
        CComBSTR subtitle;
        CComQIPtr<IHostContentItemState> spState(item);
        if (spState) spState->GetSubtitle(&subtitle);
        return Text(subtitle);
    }

    CFakeFriend bob{L"Bob", true, 0};
    CFakeTalkService talk;
    CComPtr<IUnknown> site;
    CComPtr<IUnknown> plugin;
    CPlugin* object = nullptr;
};

const wchar_t kHint[] = L"Drop or paste text, images or files here to send them to your friends.";

}  // namespace

TEST_F(ShareFlowTest, TalkMessagesGoWhereTheExactNamespaceOfTheirRootSays) {
    const struct {
        std::wstring text;
        HRESULT result;
        const wchar_t* listed;  // the new top heading, or NULL for none
        bool prompt;
    } cases[] = {
        {L"plain words, not XML", E_INVALIDARG, nullptr, false},
        {L"<text>no namespace</text>", S_OK, nullptr, false},
        {L"<text xmlns='urn:another'>another</text>", S_OK, nullptr, false},
        {L"<text xmlns='" + Ns() + L"x'>a longer namespace</text>", S_OK, nullptr, false},
        {L"<text xmlns='URN:DROMLET:ITEM'>letter case</text>", S_OK, nullptr, false},
        {L"<x:text xmlns:x='" + Ns() + L"'>a  text\nfrom Bob</x:text>", S_OK, L"Text: a text from Bob", false},
        {L"<file xmlns='" + Ns() + L"' title='a.txt' size='1'/>", S_OK, nullptr, true},
        {L"<iq xmlns='jabber:client' type='get' id='1'/>", S_OK, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8FromWide(c.text));
        const std::vector<std::wstring> before = Headings();
        CModalAnswer answer(IDNO);
        EXPECT_EQ(c.result, Talk(c.text));
        const std::vector<std::wstring> after = Headings();
        if (c.listed) {
            ASSERT_EQ(before.size() + (before[0] == kHint ? 0 : 1), after.size());
            EXPECT_EQ(c.listed, after[0]);
            EXPECT_EQ(L"From Bob", SubtitleOf(Listed(plugin)[0]));
        } else {
            EXPECT_EQ(before, after);
        }
        ASSERT_EQ(c.prompt ? 1 : 0, answer.Shown());
        if (c.prompt) {
            EXPECT_EQ(L"Dromlet", answer.Caption());
            EXPECT_EQ(0u, answer.Text().find(L"Your friend Bob has sent you an item that wasn't recognized by Dromlet."))
                << Utf8FromWide(answer.Text());
        }
    }
    EXPECT_TRUE(talk.sent.empty());  // a stanza of type get is answered by nobody
}

TEST_F(ShareFlowTest, InlineItemsAreListedOnlyFromTheExactAddressOfAFriend) {
    const wchar_t* const senders[] = {L"mallory@example.com/sidebar", L"BOB@example.com/sidebar", L""};
    for (const wchar_t* address : senders) {
        SCOPED_TRACE(Utf8FromWide(address));
        CFakeFriend stranger{L"Mallory", true, 0};
        stranger.address = address;
        CModalAnswer answer(IDNO);
        const std::wstring text = L"<text xmlns='" + Ns() + L"'>from a stranger</text>";
        EXPECT_EQ(S_OK, object->OnTalkMessage(&stranger, CComBSTR(static_cast<int>(text.size()), text.data())));
        const std::wstring unknown = L"<file xmlns='" + Ns() + L"' title='a.txt' size='1'/>";
        EXPECT_EQ(S_OK, object->OnTalkMessage(&stranger, CComBSTR(static_cast<int>(unknown.size()), unknown.data())));
        EXPECT_EQ(std::vector<std::wstring>{kHint}, Headings());
        EXPECT_EQ(0, answer.Shown());  // not even the prompt names a stranger
    }
}

// While one prompt for an unrecognised item is open, more such messages
// wait for it to close instead of opening boxes over it.
class CNestedPromptWatch {
public:
    explicit CNestedPromptWatch(std::function<void()> onFirst) : m_onFirst(std::move(onFirst)) {
        s_watch = this;
        m_hook = SetWindowsHookExW(WH_CBT, OnCbt, nullptr, GetCurrentThreadId());
    }
    ~CNestedPromptWatch() {
        if (m_hook) UnhookWindowsHookEx(m_hook);
        s_watch = nullptr;
    }
    int shown = 0;
    int open = 0;
    int mostOpen = 0;

private:
    static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam) {
        CNestedPromptWatch* self = s_watch;
        if (self && code == HCBT_ACTIVATE) {
            const HWND box = reinterpret_cast<HWND>(wParam);
            WCHAR name[16] = {};
            GetClassNameW(box, name, 16);
            // Wine reports other processes' activations here too (tests
            // running beside this one): only this thread's boxes count.
            const bool ours = GetWindowThreadProcessId(box, nullptr) == GetCurrentThreadId();
            if (ours && lstrcmpW(name, L"#32770") == 0 && GetPropW(box, L"DromletTestSeen") == nullptr) {
                SetPropW(box, L"DromletTestSeen", box);
                ++self->shown;
                self->mostOpen = std::max(self->mostOpen, ++self->open);
                if (self->shown == 1 && self->m_onFirst) self->m_onFirst();  // while the first is open
                PostMessageW(box, WM_COMMAND, IDNO, 0);
            }
        }
        if (self && code == HCBT_DESTROYWND && GetPropW(reinterpret_cast<HWND>(wParam), L"DromletTestSeen")) {
            RemovePropW(reinterpret_cast<HWND>(wParam), L"DromletTestSeen");
            --self->open;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline CNestedPromptWatch* s_watch = nullptr;
    std::function<void()> m_onFirst;
    HHOOK m_hook = nullptr;
};

TEST_F(ShareFlowTest, PromptsForUnrecognisedItemsNeverStack) {
    const std::wstring unknown = L"<file xmlns='" + Ns() + L"' title='a.txt' size='1'/>";
    CNestedPromptWatch watch([&] {
        for (int i = 0; i < 20; ++i) EXPECT_EQ(S_OK, Talk(unknown));
    });
    EXPECT_EQ(S_OK, Talk(unknown));
    // The waiting names follow one at a time; Bob's stands there once.
    ASSERT_TRUE(PumpUntil([&] { return watch.shown == 2 && watch.open == 0; }, 10000));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(2, watch.shown);
    EXPECT_EQ(1, watch.mostOpen);
}

TEST_F(ShareFlowTest, HostileTalkTextsChangeNothingListed) {
    ASSERT_EQ(S_OK, Talk(L"<text xmlns='" + Ns() + L"'>kept</text>"));
    const std::wstring blanks = std::wstring(100000 * 3, L' ');
    std::wstring deep;
    for (int i = 0; i < 100000; ++i) deep += L"<a>";
    for (int i = 0; i < 100000; ++i) deep += L"</a>";
    std::wstring deepInItem = L"<text xmlns='" + Ns() + L"'>";
    for (int i = 0; i < 300; ++i) deepInItem += L"<b>";
    for (int i = 0; i < 300; ++i) deepInItem += L"</b>";
    deepInItem += L"</text>";
    const std::wstring open = L"<text xmlns='" + Ns() + L"'>";
    const std::wstring close = L"</text>";
    const size_t megabyte = 1024 * 1024;
    const std::wstring justTooLong = open + std::wstring(megabyte - open.size() - close.size() + 1, L'x') + close;
    const std::wstring justRight = open + std::wstring(megabyte - open.size() - close.size(), L'y') + close;
    const std::wstring loneSurrogate = open + L"\xD800" + close;

    const struct {
        const char* name;
        std::wstring text;
        HRESULT result;
        bool listed;
    } cases[] = {
        {"empty", L"", E_INVALIDARG, false},
        {"unclosed", open + L"cut off", E_INVALIDARG, false},
        {"two roots", open + close + open + close, E_INVALIDARG, false},
        {"undeclared prefix", L"<x:text>y</x:text>", E_INVALIDARG, false},
        {"entity declarations", L"<!DOCTYPE t [<!ENTITY e 'boom'>]>" + open + L"&e;" + close, E_INVALIDARG, false},
        {"nesting 100,000 deep", deep, E_INVALIDARG, false},
        {"nesting 300 deep inside a text", deepInItem, E_INVALIDARG, false},
        {"1 MB and one byte", justTooLong, E_INVALIDARG, false},
        {"blanks only", blanks, E_INVALIDARG, false},
        {"a lone surrogate", loneSurrogate, S_OK, true},
        {"exactly 1 MB", justRight, S_OK, true},
    };
    size_t expected = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CModalAnswer answer(IDNO);
        EXPECT_EQ(c.result, Talk(c.text));
        EXPECT_EQ(0, answer.Shown());
        if (c.listed) ++expected;
        const std::vector<std::wstring> headings = Headings();
        ASSERT_EQ(expected, headings.size());
        EXPECT_EQ(L"Text: kept", headings.back());
    }
    EXPECT_EQ(L"Text: " + std::wstring(megabyte - open.size() - close.size(), L'y'), Headings()[0]);
}

TEST_F(ShareFlowTest, AStanzaAfterDetachIsDropped) {
    ASSERT_EQ(S_OK, CComQIPtr<IObjectWithSite>(plugin)->SetSite(nullptr));
    EXPECT_EQ(nullptr, object->GetEngine());
    EXPECT_EQ(S_OK, Talk(L"<iq xmlns='jabber:client' type='set' id='7' to='me@example.com'>"
                         L"<session xmlns='urn:dromlet:session' type='initiate' id='1' initiator='" +
                         kBobAddress + L"'/></iq>"));
    EXPECT_TRUE(talk.sent.empty());
}

TEST_F(ShareFlowTest, TunnelsAreAcceptedOnlyFromTheExactAddressOfAFriend) {
    CFakeFriend twin(L"Twin", true, 0);
    twin.address = kBobAddress;
    CFakeFriend other(L"Carol", true, 0);
    other.address = L"carol@example.com/sidebar";
    talk.friends = {nullptr, &other, &bob, &twin};
    const struct {
        const char* from;
        bool accepted;
    } cases[] = {
        {"bob@example.com/sidebar", true},
        {"carol@example.com/sidebar", true},
        {"Bob@example.com/sidebar", false},
        {"bob@Example.com/sidebar", false},
        {"bob@example.com/Sidebar", false},
        {"bob@example.com", false},
        {"bob@example.com/sidebar2", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(c.accepted, object->AcceptOffer(p2p::Jid(c.from), "<file title='a' size='1'/>"));
    }

    // The first of two friends with one address is the sender.
    CFakeStream::Seen seen;
    object->OnTunnelOffer(p2p::Jid(Utf8FromWide(kBobAddress)),
                          "<text xmlns='" + std::string(NS_DROMLET) + "'>over a tunnel</text>", new CFakeStream(&seen));
    ASSERT_EQ(L"Text: over a tunnel", Headings()[0]);
    EXPECT_EQ(L"From Bob", SubtitleOf(Listed(plugin)[0]));
    // A text does not take the stream: it is closed and deleted, so the
    // sender's transfer ends.
    EXPECT_TRUE(seen.closed);
    EXPECT_TRUE(seen.deleted);
}

TEST_F(ShareFlowTest, ATunnelStreamThatNoItemTakesIsClosedAndTheUnknownPromptWaitsForThePanel) {
    const struct {
        const char* name;
        const char* from;
        std::string description;
        bool prompt;
    } cases[] = {
        {"not a friend", "Bob@example.com/sidebar", "<text xmlns='" + std::string(NS_DROMLET) + "'>x</text>", false},
        {"not XML", "bob@example.com/sidebar", "<text", false},
        {"no kind's", "bob@example.com/sidebar", "<parcel size='1'/>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CModalAnswer answer(IDNO);
        CFakeStream::Seen seen;
        object->OnTunnelOffer(p2p::Jid(c.from), c.description, new CFakeStream(&seen));
        EXPECT_TRUE(seen.closed);
        EXPECT_TRUE(seen.deleted);
        EXPECT_EQ(std::vector<std::wstring>{kHint}, Headings());
        // Never inside the engine's call: the box comes from the panel window.
        EXPECT_EQ(0, answer.Shown());
        PumpPending();
        ASSERT_EQ(c.prompt ? 1 : 0, answer.Shown());
        if (c.prompt) {
            EXPECT_NE(std::wstring::npos, answer.Text().find(L"Your friend Bob has sent you an item"));
        }
    }
}

TEST(OfferedStream, TellsWhetherAnItemTookItAndSurvivesBeingDeletedInAnEvent) {
    struct CReceiver : public p2p::has_slots<> {
        p2p::StreamInterface* sender = nullptr;
        int events = 0;
        bool deleteIt = false;
        void OnEvent(p2p::StreamInterface* stream, int e, int) {
            sender = stream;
            events |= e;
            if (deleteIt) delete stream;
        }
    } receiver;
    CFakeStream::Seen seen;
    auto* inner = new CFakeStream(&seen);
    auto* offered = new COfferedStream(inner);
    const p2p::LivenessGuard alive = offered->Alive();
    EXPECT_FALSE(offered->Taken());
    offered->SignalEvent.connect(&receiver, &CReceiver::OnEvent);
    EXPECT_TRUE(offered->Taken());

    inner->Raise(p2p::SE_OPEN | p2p::SE_READ);
    EXPECT_EQ(offered, receiver.sender);  // the item sees the stream it holds
    EXPECT_EQ(p2p::SE_OPEN | p2p::SE_READ, receiver.events);
    offered->Close();
    EXPECT_TRUE(seen.closed);
    EXPECT_FALSE(seen.deleted);

    receiver.deleteIt = true;
    inner->Raise(p2p::SE_CLOSE);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(seen.deleted);
}

TEST_F(ShareFlowTest, ATextGoesOutAsOneTalkMessageAndTheSendersListStaysAsItWas) {
    const std::wstring text = L"Line one\r\nLine two caf\u00E9 \u4E2D \U0001F600";
    CComPtr<IDataObject> spData;
    ASSERT_EQ(S_OK, CHostDataObject::CreateText(text, &spData));
    CComPtr<ISharedItem> spItem;
    ASSERT_EQ(S_OK, CreateItemFromData(spData, false, &spItem));

    {
        CDialogDriver driver(Cancel());
        EXPECT_EQ(S_FALSE, object->ShareWithFriend(spItem));
        EXPECT_EQ(1u, driver.StepsRun());
        EXPECT_TRUE(talk.sent.empty());
    }
    {
        CDialogDriver driver(ShareWithFirstFriend());
        EXPECT_EQ(S_OK, object->ShareWithFriend(spItem));
        EXPECT_FALSE(driver.TimedOut());
    }
    ASSERT_EQ(1u, talk.sent.size());
    EXPECT_EQ(kBobAddress, talk.sent[0].first);
    std::unique_ptr<p2p::XmlElement> element = p2p::XmlElement::ForStr(Utf8FromWide(talk.sent[0].second));
    ASSERT_TRUE(element);
    EXPECT_EQ(QN_TEXT, element->Name());
    EXPECT_EQ(Utf8FromWide(L"Line one\nLine two caf\u00E9 \u4E2D \U0001F600"), element->BodyText());
    EXPECT_EQ(std::vector<std::wstring>{kHint}, Headings());

    // Sent back, it arrives as it left.
    ASSERT_EQ(S_OK, Talk(talk.sent[0].second));
    EXPECT_EQ(L"Text: Line one Line two caf\u00E9 \u4E2D \U0001F600", Headings()[0]);
}

TEST_F(ShareFlowTest, WithoutTalkServiceOrEngineNothingIsShownOrSent) {
    CComPtr<IDataObject> spData;
    ASSERT_EQ(S_OK, CHostDataObject::CreateText(L"hello", &spData));
    CComPtr<ISharedItem> spItem;
    ASSERT_EQ(S_OK, CreateItemFromData(spData, false, &spItem));
    CModalAnswer answer(IDCANCEL);
    ASSERT_EQ(S_OK, CComQIPtr<IObjectWithSite>(plugin)->SetSite(nullptr));
    EXPECT_EQ(E_UNEXPECTED, object->ShareWithFriend(spItem));

    CTestSite::Options options;
    options.talk = false;
    CPlugin* halfObject = nullptr;
    CComPtr<IUnknown> half = MakePlugin(&halfObject);
    EXPECT_EQ(E_NOINTERFACE, CComQIPtr<IObjectWithSite>(half)->SetSite(CTestSite::Make(options)));
    EXPECT_EQ(E_UNEXPECTED, halfObject->ShareWithFriend(spItem));
    CComQIPtr<IObjectWithSite>(half)->SetSite(nullptr);
    EXPECT_EQ(0, answer.Shown());
    EXPECT_TRUE(talk.sent.empty());
}

TEST_F(ShareFlowTest, PanelMenuHasPasteAndRemoveAll) {
    HMENU menu = CreatePopupMenu();
    ASSERT_EQ(S_OK, CComQIPtr<IContextMenu>(plugin)->QueryContextMenu(menu, 0, 1000, 2000, 0));
    ASSERT_EQ(2, GetMenuItemCount(menu));
    wchar_t label[64] = {};
    GetMenuStringW(menu, 1100, label, 64, MF_BYCOMMAND);
    EXPECT_STREQ(L"&Paste", label);
    GetMenuStringW(menu, 1101, label, 64, MF_BYCOMMAND);
    EXPECT_STREQ(L"&Remove All", label);
    DestroyMenu(menu);

    // A verb given as text, or an offset of nobody's, does nothing.
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = "paste";
    CModalAnswer answer(IDOK);
    EXPECT_EQ(S_OK, CComQIPtr<IContextMenu>(plugin)->InvokeCommand(&info));
    EXPECT_EQ(S_OK, Invoke(99));
    EXPECT_EQ(0, answer.Shown());

    // Remove All empties the list and the hint comes back, also when it
    // stood alone.
    ASSERT_EQ(S_OK, Talk(L"<text xmlns='" + Ns() + L"'>one</text>"));
    ASSERT_EQ(S_OK, Talk(L"<text xmlns='" + Ns() + L"'>two</text>"));
    ASSERT_EQ(2u, Headings().size());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(S_OK, Invoke(CMD_REMOVE_ALL));
        EXPECT_EQ(std::vector<std::wstring>{kHint}, Headings());
    }
}

TEST_F(ShareFlowTest, PasteTellsWhatTheClipboardCannotGive) {
    // Empty: message 205, and nothing else.
    ASSERT_TRUE(FillClipboard(0, nullptr));
    {
        CModalAnswer answer(IDOK);
        EXPECT_EQ(S_OK, Invoke(CMD_PASTE));
        ASSERT_EQ(1, answer.Shown());
        EXPECT_EQ(L"Dromlet", answer.Caption());
        EXPECT_EQ(L"There's nothing on the Clipboard!", answer.Text());
    }
    // A format that no kind reads: the bug report of type 1, answered No.
    const UINT privateFormat = RegisterClipboardFormatW(L"Dromlet.Test.Private");
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_TRUE(FillClipboard(privateFormat, block));
    {
        CModalAnswer answer(IDNO);
        EXPECT_EQ(DV_E_FORMATETC, Invoke(CMD_PASTE));
        ASSERT_EQ(1, answer.Shown());
        EXPECT_EQ(0u, answer.Text().find(L"The type of item on the Clipboard is not currently supported by Dromlet."))
            << Utf8FromWide(answer.Text());
    }
    // A text: the dialog, cancelled.
    ASSERT_TRUE(FillClipboard(0, nullptr));
    CComPtr<IDataObject> spText;
    ASSERT_EQ(S_OK, CHostDataObject::CreateText(L"pasted", &spText));
    ASSERT_EQ(S_OK, OleSetClipboard(spText));
    ASSERT_EQ(S_OK, OleFlushClipboard());
    {
        CDialogDriver driver(Cancel());
        EXPECT_EQ(S_FALSE, Invoke(CMD_PASTE));
        EXPECT_EQ(1u, driver.StepsRun());
    }
    EXPECT_EQ(std::vector<std::wstring>{kHint}, Headings());
}

TEST_F(ShareFlowTest, PasteOfTwoFilesShowsItsMessageAndNoDialog) {
    const std::vector<std::wstring> files = TwoFiles();
    ASSERT_TRUE(FillClipboard(CF_HDROP, MakeDrop(files)));
    CModalAnswer answer(IDOK);
    EXPECT_EQ(S_FALSE, Invoke(CMD_PASTE));
    ASSERT_EQ(1, answer.Shown());  // the message, and no dialog after it
    EXPECT_NE(std::wstring::npos, answer.Text().find(L"one file")) << Utf8FromWide(answer.Text());
}

TEST_F(ShareFlowTest, DropsThroughTheHostsDropTargetShareTheNewestOnceAfterTheDropReturns) {
    CComPtr<IDropTarget> spTarget;
    ASSERT_EQ(S_OK, CPanelDropTarget::Create(CComQIPtr<IDropTarget>(plugin), &spTarget));
    const POINTL at = {10, 10};
    const DWORD any = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

    // Two files: refused, quietly.
    ASSERT_TRUE(FillClipboard(CF_HDROP, MakeDrop(TwoFiles())));
    CComPtr<IDataObject> spFiles;
    ASSERT_EQ(S_OK, OleGetClipboard(&spFiles));
    {
        CModalAnswer answer(IDOK);
        DWORD effect = any;
        EXPECT_EQ(S_OK, spTarget->DragEnter(spFiles, MK_LBUTTON, at, &effect));
        EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), effect);
        effect = any;
        EXPECT_EQ(S_OK, spTarget->DragOver(MK_LBUTTON, at, &effect));
        EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), effect);
        EXPECT_EQ(S_OK, spTarget->DragLeave());
        PumpPending();
        EXPECT_EQ(0, answer.Shown());
    }

    // One text, whatever the source allows: a copy.
    CComPtr<IDataObject> spFirst, spSecond;
    ASSERT_EQ(S_OK, CHostDataObject::CreateText(L"first drop", &spFirst));
    ASSERT_EQ(S_OK, CHostDataObject::CreateText(L"second drop", &spSecond));
    for (DWORD allowed : {any, static_cast<DWORD>(DROPEFFECT_MOVE)}) {
        DWORD effect = allowed;
        EXPECT_EQ(S_OK, spTarget->DragEnter(spFirst, MK_LBUTTON, at, &effect));
        EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), effect);
        EXPECT_EQ(S_OK, spTarget->DragLeave());
    }

    // Two drops before the panel window handles the first: each returns
    // before any dialog; the second item is shared, once.
    CDialogDriver driver(ShareWithFirstFriend());
    for (IDataObject* data : {spFirst.p, spSecond.p}) {
        DWORD effect = any;
        EXPECT_EQ(S_OK, spTarget->DragEnter(data, MK_LBUTTON, at, &effect));
        effect = any;
        EXPECT_EQ(S_OK, spTarget->Drop(data, 0, at, &effect));
        EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), effect);
        EXPECT_EQ(0u, driver.StepsRun());
    }
    EXPECT_TRUE(talk.sent.empty());
    ASSERT_TRUE(PumpUntil([&] { return !talk.sent.empty(); }));
    PumpPending();
    ASSERT_EQ(1u, talk.sent.size());
    EXPECT_NE(std::wstring::npos, talk.sent[0].second.find(L"second drop"));
    EXPECT_EQ(2u, driver.StepsRun());
    EXPECT_FALSE(driver.TimedOut());  // no second dialog
}

TEST_F(ShareFlowTest, TheHostMayLetGoOfThePanelWhileTheDialogOfADropIsOpen) {
    CComPtr<IDataObject> spData;
    ASSERT_EQ(S_OK, CHostDataObject::CreateText(L"dropped", &spData));
    CComQIPtr<IDropTarget> spTarget(plugin);
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(S_OK, spTarget->DragEnter(spData, MK_LBUTTON, {0, 0}, &effect));
    ASSERT_EQ(S_OK, spTarget->Drop(spData, 0, {0, 0}, &effect));
    spTarget.Release();

    // The host quits while the dialog is open: it empties the list,
    // detaches and lets go. The dialog is then cancelled.
    CComPtr<IUnknown> spPlugin = plugin;
    plugin.Release();
    bool released = false;
    CDialogDriver driver({[&](HWND /*dialog*/) {
                              CComQIPtr<IPanelHelper>(spPlugin)->RemoveAllItems();
                              CComQIPtr<IObjectWithSite>(spPlugin)->SetSite(nullptr);
                              spPlugin.Release();
                              released = true;
                          },
                          [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); }});
    ASSERT_TRUE(PumpUntil([&] { return driver.StepsRun() == 2; }));
    PumpPending();
    EXPECT_TRUE(released);
    EXPECT_TRUE(talk.sent.empty());
}

TEST_F(ShareFlowTest, OlesOwnDragLoopOverTheHostsDropTargetRefusesTwoFilesQuietlyAndCopiesAText) {
    CComObject<CCountingTarget>* counter = nullptr;
    ASSERT_EQ(S_OK, CComObject<CCountingTarget>::CreateInstance(&counter));
    CComPtr<IDropTarget> spCounter(counter);
    ASSERT_EQ(S_OK, CPanelDropTarget::Create(CComQIPtr<IDropTarget>(plugin), &counter->next));
    CDropWindow window(spCounter);
    ASSERT_TRUE(window.Ready());

    ASSERT_TRUE(FillClipboard(CF_HDROP, MakeDrop(TwoFiles())));
    CComPtr<IDataObject> spFiles;
    ASSERT_EQ(S_OK, OleGetClipboard(&spFiles));
    CComObject<CTestDropSource>* source = nullptr;
    ASSERT_EQ(S_OK, CComObject<CTestDropSource>::CreateInstance(&source));
    CComPtr<IDropSource> spSource(source);
    {
        CModalAnswer answer(IDOK);
        source->drop = false;
        window.Drag(spFiles, source, DROPEFFECT_COPY | DROPEFFECT_MOVE);
        ASSERT_EQ(1, counter->enters) << "the drag loop never reached the target";
        EXPECT_EQ(0, counter->drops);
        EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), source->lastEffect);
        PumpPending();
        EXPECT_EQ(0, answer.Shown());
    }

    CComPtr<IDataObject> spText;
    ASSERT_EQ(S_OK, CHostDataObject::CreateText(L"dragged along", &spText));
    source->drop = true;
    source->rounds = source->feedbacks = 0;
    CDialogDriver driver(ShareWithFirstFriend());
    EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), window.Drag(spText, source, DROPEFFECT_COPY | DROPEFFECT_MOVE));
    EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), source->lastEffect);
    EXPECT_EQ(1, counter->drops);
    EXPECT_EQ(0u, driver.StepsRun());  // the drop has returned; the dialog comes after
    ASSERT_TRUE(PumpUntil([&] { return !talk.sent.empty(); }));
    EXPECT_NE(std::wstring::npos, talk.sent[0].second.find(L"dragged along"));
}

// A host whose talk service lets the panel go while the engine sends from
// within its call (the accept of an incoming tunnel): the engine must not
// be deleted under its own call, nor the panel.
TEST_F(ShareFlowTest, TheHostMayDetachAndLetGoWhileTheEngineSendsFromWithinItsCall) {
    CFakeFriend alice(L"Alice", true, 0);
    alice.address = L"alice@example.com/sidebar";
    talk.friends = {&alice};

    // Alice's engine, on this thread too, makes the initiate.
    CFakeTalkService aliceTalk;
    CJingleClient aliceEngine;
    aliceEngine.SetTalkService(&aliceTalk);
    std::unique_ptr<p2p::StreamInterface> stream(aliceEngine.CreateTunnel(
        p2p::Jid("bob@example.com/sidebar"), "<text xmlns='" + std::string(NS_DROMLET) + "'>x</text>"));
    ASSERT_TRUE(stream);
    ASSERT_FALSE(aliceTalk.sent.empty());
    const std::wstring initiate = aliceTalk.sent.back().second;

    CComPtr<IUnknown> spPlugin = plugin;
    plugin.Release();
    talk.sent.clear();
    talk.onSend = [&] {
        if (!spPlugin) return;
        CComQIPtr<IPanelHelper>(spPlugin)->RemoveAllItems();
        CComQIPtr<IObjectWithSite>(spPlugin)->SetSite(nullptr);
        spPlugin.Release();
    };
    const int windowsBefore = EngineWindows();
    CComBSTR message(static_cast<int>(initiate.size()), initiate.data());
    CComQIPtr<IPluginEvents> spEvents(spPlugin);
    EXPECT_EQ(S_OK, spEvents->OnTalkMessage(&alice, message));
    spEvents.Release();
    EXPECT_FALSE(spPlugin);
    EXPECT_EQ(windowsBefore - 1, EngineWindows());
    // The engine, detached while it sent the accept, stayed whole for the
    // rest of the call: the unused stream's close ends the tunnel, and the
    // initiate is still acknowledged within the host's delivery.
    std::vector<std::string> kinds;
    for (const auto& sent : talk.sent) kinds.push_back(StanzaKind(sent.second));
    EXPECT_EQ((std::vector<std::string>{"accept", "terminate", "[result]"}), kinds);
    talk.onSend = nullptr;
    stream.reset();
}

// A picture's tunnel: the received item takes the stream, which then stays
// open until the item goes.
TEST_F(ShareFlowTest, AReceivedPictureTakesItsTunnelStreamAndEndsItWhenItGoes) {
    CFakeStream::Seen seen;
    object->OnTunnelOffer(p2p::Jid(Utf8FromWide(kBobAddress)), "<image width='2' height='2' size='70'/>",
                          new CFakeStream(&seen));
    {
        const std::vector<CComPtr<IUnknown>> listed = Listed(plugin);
        ASSERT_EQ(1u, listed.size());
        EXPECT_NE(kHint, Text(HeadingOf(listed[0])));
        EXPECT_EQ(L"From Bob", SubtitleOf(listed[0]));
    }
    EXPECT_FALSE(seen.closed);
    EXPECT_FALSE(seen.deleted);

    EXPECT_EQ(S_OK, Invoke(CMD_REMOVE_ALL));
    PumpPending();
    EXPECT_TRUE(seen.deleted);
    EXPECT_EQ(std::vector<std::wstring>{kHint}, Headings());
}
