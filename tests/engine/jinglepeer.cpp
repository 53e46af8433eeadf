/*
 * Runs a CJingleClient on a thread of its own with a message loop, and provides the fake friend
 * and talk service, a stream watcher and file helpers that tests build on. Other threads reach the
 * client through Post and Call, which queue closures as thread messages, so Start has to succeed
 * first. What the client sends lands in the fake talk service, whose hook passes the text to the
 * other peer's Deliver, and that posts it to the receiving thread. StartSend and OnTunnelOffer
 * connect a tunnel's stream to a pump that works on a file.
 */
#include "tests/engine/jinglepeer.h"

#include <cstdlib>

#include "engine/talktext.h"
#include "p2p/session/sessionconstants.h"
#include "p2p/xml/xmlelement.h"
#include "p2p/xmpp/constants.h"

namespace {

// The number is assigned at run time and is the same for every caller that registers this string,
// so it cannot clash with the messages of windows on the thread.
const UINT WM_PEER_RUN = RegisterWindowMessageW(L"DromletJinglePeerRun");

}  // namespace

// *** CFakeFriend ***

STDMETHODIMP CFakeFriend::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFriend) {
        *ppv = static_cast<IFriend*>(this);
        // The caller receives a counted pointer and must release it.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CFakeFriend::GetDisplayName(BSTR* name) {
    *name = SysAllocString(L"Friend");
    return S_OK;
}

STDMETHODIMP CFakeFriend::GetAddress(BSTR* address) {
    if (m_failAddress) {
        *address = nullptr;
        // The out pointer is null on this path, so a caller that frees it regardless does no harm.
        return E_FAIL;
    }
    *address = SysAllocStringLen(m_address.data(), static_cast<UINT>(m_address.size()));
    return *address ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CFakeFriend::IsShareable(VARIANT_BOOL* shareable) {
    *shareable = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CFakeFriend::GetImageIndex(int* image) {
    *image = 0;
    return S_OK;
}

// *** CFakeTalkService ***

STDMETHODIMP CFakeTalkService::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITalkService) {
        *ppv = static_cast<ITalkService*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CFakeTalkService::SendMessage(BSTR to, BSTR text) {
    Sent sent{std::wstring(to, SysStringLen(to)), std::wstring(text, SysStringLen(text))};
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Recorded before the result is considered, so a send that is made to fail still appears
        // in TakeSent and SentCount. The lock ends with this block, which lets the hook below call
        // either of them without blocking on the mutex.
        m_sent.push_back(sent);
    }
    const HRESULT hr = m_sendResult;
    // A failed send never reaches the hook, so the other peer does not get the stanza.
    if (FAILED(hr)) return hr;
    if (m_onSend) m_onSend(sent.to, sent.text);
    return S_OK;
}

STDMETHODIMP CFakeTalkService::GetFriends(VARIANT* /*friends*/) {
    return E_NOTIMPL;
}

std::vector<CFakeTalkService::Sent> CFakeTalkService::TakeSent() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<Sent> sent;
    // Hands over the whole record and leaves an empty one, so the next call returns only what was
    // sent since.
    sent.swap(m_sent);
    return sent;
}

size_t CFakeTalkService::SentCount() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sent.size();
}

// Gives the session's type, such as "initiate", if there is a session child, and otherwise the
// stanza's own type in brackets, so that an acknowledgement reads "[result]".
std::string StanzaKind(const std::wstring& text) {
    CComBSTR bstr(static_cast<int>(text.size()), text.c_str());
    std::unique_ptr<p2p::XmlElement> stanza = ParseTalkMessage(bstr);
    if (!stanza) return "(not XML)";
    if (const p2p::XmlElement* session = stanza->FirstNamed(p2p::QN_SESSION)) return session->Attr(p2p::QN_TYPE);
    return "[" + stanza->Attr(p2p::QN_TYPE) + "]";
}

// *** CJinglePeer ***

CJinglePeer::CJinglePeer(std::wstring address, CEngineSettings settings)
    : m_self(std::move(address)), m_settings(std::move(settings)) {
    m_talk.m_onSend = [this](const std::wstring& to, const std::wstring& text) { OnSend(to, text); };
}

CJinglePeer::~CJinglePeer() {
    // The thread has to end before the ready event is closed and the members it uses are
    // destroyed.
    Stop();
    if (m_hReady) CloseHandle(m_hReady);
}

void CJinglePeer::Stop() {
    // Makes a second call harmless, for instance a test's own Stop followed by the destructor's.
    // It must not be called on the peer's thread, which would then wait for itself.
    if (!m_hThread) return;
    PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

bool CJinglePeer::Start() {
    m_hReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, &CJinglePeer::ThreadProc, this, 0, &m_threadId);
    if (!m_hThread) return false;
    // On a time-out the thread is left running; Stop or the destructor ends it.
    if (!WaitEvent(m_hReady, 30000)) return false;
    // Run writes this before it sets the event, so the value is settled once the wait has
    // succeeded.
    return m_started;
}

DWORD WINAPI CJinglePeer::ThreadProc(void* param) {
    static_cast<CJinglePeer*>(param)->Run();
    return 0;
}

void CJinglePeer::Run() {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before anyone posts
    m_pClient = std::make_unique<CJingleClient>(m_settings);
    m_pClient->SetTalkService(&m_talk);
    m_pClient->SetOfferSink(this);
    // Without a window Start reports failure, but the loop below still runs until Stop posts the
    // quit.
    m_started = m_pClient->socket_server()->hwnd() != nullptr;
    SetEvent(m_hReady);
    // GetMessageW returns 0 for the quit and -1 for an error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == WM_PEER_RUN) {
            // The message carries ownership of the closure, which is deleted once it has run.
            std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(msg.lParam));
            (*work)();
            continue;
        }
        DispatchMessageW(&msg);
    }
    // The pumps close their streams while the engine is still there.
    m_pSend.reset();
    m_pReceive.reset();
    m_pSendWatch.reset();
    m_pReceiveWatch.reset();
    m_pClient.reset();
    // What was posted after the quit.
    while (PeekMessageW(&msg, nullptr, WM_PEER_RUN, WM_PEER_RUN, PM_REMOVE)) {
        // Deleted without being run, because the client they would use is already gone.
        delete reinterpret_cast<std::function<void()>*>(msg.lParam);
    }
}

bool CJinglePeer::Post(std::function<void()> work) {
    auto* posted = new std::function<void()>(std::move(work));
    if (!PostThreadMessageW(m_threadId, WM_PEER_RUN, 0, reinterpret_cast<LPARAM>(posted))) {
        // The message was not queued, so nobody else will delete the closure.
        delete posted;
        return false;
    }
    return true;
}

bool CJinglePeer::Call(std::function<void()> work, DWORD timeoutMs) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool ok = Post([&work, done] {
        work();
        SetEvent(done);
    });
    ok = ok && WaitEvent(done, timeoutMs);
    // A call that timed out may still run and touch `work`: wait it out.
    if (!ok) WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
    return ok;
}

void CJinglePeer::Deliver(const std::wstring& text) {
    // Called on the sender's thread, so the text is copied into the closure and parsed on the
    // receiver's. The client is checked there too, as only that thread creates and destroys it.
    Post([this, text] {
        // Counts arrivals before any check, so text that is dropped below is included.
        ++m_delivered;
        CComBSTR bstr(static_cast<int>(text.size()), text.c_str());
        std::unique_ptr<p2p::XmlElement> element = ParseTalkMessage(bstr);
        if (!element || element->Name().Namespace() != p2p::NS_CLIENT) return;
        if (m_pClient && m_pRemote) m_pClient->OnHostStanza(m_pRemote, element.get());
    });
}

void CJinglePeer::OnSend(const std::wstring& /*to*/, const std::wstring& text) {
    // With delivery off the stanza is lost to the other side but stays in the talk service's
    // record. Otherwise m_sendOut, if set, takes the place of direct delivery.
    if (!m_deliverOut) return;
    if (m_sendOut)
        m_sendOut(text);
    else if (m_pOther)
        m_pOther->Deliver(text);
}

bool CJinglePeer::AcceptOffer(const p2p::Jid& from, const std::string& description) {
    ++m_acceptOffers;
    m_offerFrom = from;
    m_offerDescription = description;
    return m_accept;
}

void CJinglePeer::OnTunnelOffer(const p2p::Jid& from, const std::string& description, p2p::StreamInterface* stream) {
    ++m_tunnelOffers;
    m_offerFrom = from;
    m_offerDescription = description;
    std::unique_ptr<p2p::XmlElement> element = p2p::XmlElement::ForStr(description);
    // Takes the expected length from the description: size="12" gives 12. A description that is
    // not XML, or has no usable number, gives 0.
    const UINT32 size = element ? static_cast<UINT32>(std::strtoul(element->Attr(p2p::QName("", "size")).c_str(), nullptr, 10)) : 0;
    m_pReceive = std::make_unique<CPeerPump>(size);
    // Connected before the pump starts, so that no event raised during the start is missed.
    m_pReceiveWatch = std::make_unique<CStreamWatch>(stream);
    if (m_onReceiveStarted) m_onReceiveStarted(m_pReceive.get(), m_pReceiveWatch.get());
    // The pump takes over the stream only if the start succeeds; otherwise it is still owned here
    // and has to be closed and deleted.
    if (!m_pReceive->StartReceive(CString(m_receivePath.c_str()), stream)) {
        stream->Close();
        delete stream;
    }
}

bool CJinglePeer::StartSend(const p2p::Jid& to, const std::string& description, const std::wstring& path,
                            UINT32 total) {
    // Uses the client directly, so this belongs on the peer's own thread, through Post or Call.
    p2p::StreamInterface* stream = m_pClient->CreateTunnel(to, description);
    if (!stream) return false;
    m_pSendWatch = std::make_unique<CStreamWatch>(stream);
    m_pSend = std::make_unique<CPeerPump>(total);
    if (!m_pSend->StartSend(CString(path.c_str()), stream)) {
        delete stream;
        return false;
    }
    return true;
}

// *** CStreamWatch ***

CStreamWatch::CStreamWatch(p2p::StreamInterface* stream) {
    stream->SignalEvent.connect(this, &CStreamWatch::OnEvent);
}

void CStreamWatch::OnEvent(p2p::StreamInterface* /*stream*/, int events, int error) {
    // The events are bit flags, so a single call can count both an open and a close.
    if (events & p2p::SE_OPEN) {
        QueryPerformanceCounter(&openTime);
        ++opens;
    }
    if (events & p2p::SE_CLOSE) {
        closeError = error;
        ++closes;
    }
    // Runs last, so the hook sees the counters and closeError already updated.
    if (m_onEvent) m_onEvent(events);
}

// *** Files ***

std::wstring MakePatternFile(const wchar_t* name, UINT32 size) {
    wchar_t dir[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, dir)) return std::wstring();
    std::wstring path = std::wstring(dir) + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::wstring();
    std::vector<unsigned char> chunk(1 << 20);
    // The seed depends only on the size, so the same size always produces the same bytes.
    UINT32 state = 0x2545F491u ^ size;
    bool ok = true;
    for (UINT32 done = 0; ok && done < size;) {
        // The last chunk may be short: 2500000 bytes are written as 1048576, 1048576 and 402848.
        const UINT32 n = size - done < chunk.size() ? size - done : static_cast<UINT32>(chunk.size());
        for (UINT32 i = 0; i < n; ++i) {
            // A xorshift step. The state carries on from chunk to chunk, so the chunks do not
            // simply repeat, and misplaced or swapped data shows up in a comparison.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            chunk[i] = static_cast<unsigned char>(state >> 24);
        }
        DWORD written = 0;
        ok = WriteFile(file, chunk.data(), n, &written, nullptr) && written == n;
        done += n;
    }
    CloseHandle(file);
    // After a failed write the path is withheld, but the partial file remains on disk.
    return ok ? path : std::wstring();
}

bool SameFileBytes(const std::wstring& a, const std::wstring& b) {
    // Sharing is for reading only, so the open fails, and the files count as different, while
    // either one is still open for writing.
    HANDLE fa = CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE fb = CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    bool same = fa != INVALID_HANDLE_VALUE && fb != INVALID_HANDLE_VALUE;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (same) {
        DWORD ra = 0, rb = 0;
        // Files of different length are caught by the byte counts: for 100000 against 65536 bytes
        // the second reads return 34464 and 0.
        if (!ReadFile(fa, ba.data(), static_cast<DWORD>(ba.size()), &ra, nullptr) ||
            !ReadFile(fb, bb.data(), static_cast<DWORD>(bb.size()), &rb, nullptr) || ra != rb) {
            same = false;
            break;
        }
        // Both files ended together with every block equal, so the result stays true. Two empty
        // files are the same as well.
        if (ra == 0) break;
        same = memcmp(ba.data(), bb.data(), ra) == 0;
    }
    if (fa != INVALID_HANDLE_VALUE) CloseHandle(fa);
    if (fb != INVALID_HANDLE_VALUE) CloseHandle(fb);
    return same;
}

bool WaitEvent(HANDLE event, DWORD timeoutMs) {
    // A time-out and a failed wait both give false.
    return WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
}
