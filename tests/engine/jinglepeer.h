// Two copies of the engine in one process: each CJinglePeer is an OS thread
// with its own message loop that makes its CJingleClient on that thread.
// Their fake talk services carry each printed stanza to the other side as
// UTF-8 text, which the other thread parses the way the panel's
// OnTalkMessage does (ParseTalkMessage, a root in "jabber:client",
// OnHostStanza with the sender's friend object).
//
// Used by the engine tests and the benchmark, so it needs no test framework.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/filestreampump.h"
#include "engine/itemoffersink.h"
#include "engine/jingleclient.h"
#include "module/hostinterfaces.h"

// A friend object on the stack or in a peer: counted, never deleted.
class CFakeFriend : public IFriend {
public:
    explicit CFakeFriend(std::wstring address) : m_address(std::move(address)) {}

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    STDMETHOD(GetDisplayName)(BSTR* name) override;
    STDMETHOD(GetAddress)(BSTR* address) override;
    STDMETHOD(IsShareable)(VARIANT_BOOL* shareable) override;
    STDMETHOD(GetImageIndex)(int* image) override;

    std::wstring m_address;
    bool m_failAddress = false;
    std::atomic<ULONG> m_refs{0};
};

// Records what the client sends and hands each message on.
class CFakeTalkService : public ITalkService {
public:
    struct Sent {
        std::wstring to, text;
    };

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    STDMETHOD(SendMessage)(BSTR to, BSTR text) override;
    STDMETHOD(GetFriends)(VARIANT* friends) override;

    std::vector<Sent> TakeSent();
    size_t SentCount();

    std::function<void(const std::wstring& to, const std::wstring& text)> m_onSend;
    // What SendMessage answers; a message it fails is recorded all the same.
    std::atomic<HRESULT> m_sendResult{S_OK};
    std::atomic<ULONG> m_refs{0};

private:
    std::mutex m_lock;
    std::vector<Sent> m_sent;
};

// The session type of a printed stanza ("initiate", ...), or its iq type
// in brackets ("[result]") when it carries no session.
std::string StanzaKind(const std::wstring& text);

// A payload item's stand-in for the transfers.
class CPeerPump : public CFileStreamPump {
public:
    explicit CPeerPump(UINT32 total) { m_nTotal = total; }
    UINT32 done() const { return m_nDone; }
    UINT32 total() const { return m_nTotal; }

    std::function<void()> m_onProgress;
    std::function<void(HRESULT)> m_onDone;

protected:
    void OnProgress() override {
        if (m_onProgress) m_onProgress();
    }
    void OnReceiveDone(HRESULT result) override {
        if (m_onDone) m_onDone(result);
    }
    void OnSendDone(HRESULT result) override {
        if (m_onDone) m_onDone(result);
    }
};

// What a stream raised, read on any thread once its end was seen.
class CStreamWatch : public p2p::has_slots<> {
public:
    explicit CStreamWatch(p2p::StreamInterface* stream);

    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> closeError{-1};
    LARGE_INTEGER openTime{};  // the performance counter at SE_OPEN
    // Runs on every event, before the pump sees it.
    std::function<void(int events)> m_onEvent;

private:
    void OnEvent(p2p::StreamInterface* stream, int events, int error);
};

class CJinglePeer : public IItemOfferSink {
public:
    // `address` is this side's friend address as the other side knows it.
    CJinglePeer(std::wstring address, CEngineSettings settings);
    ~CJinglePeer();  // stops the thread; its client and pumps go with it

    // Starts the thread and makes the client there; false when it failed.
    bool Start();
    // Ends the thread, and with it the client and pumps. Stop both peers
    // before destroying either: a client that goes sends its terminate to
    // the other, whose thread then names this peer's friend object.
    void Stop();
    // Stanzas go to `other`, which names their sender by this side's friend.
    void ConnectTo(CJinglePeer* other) {
        m_pOther = other;
        m_pRemote = &other->m_self;
    }
    // For a peer in another process: stanzas go out through `send` (called
    // on the peer's thread) and those delivered here come from `remote`,
    // which outlives the peer's thread.
    void ConnectThrough(std::function<void(const std::wstring& text)> send, CFakeFriend* remote) {
        m_sendOut = std::move(send);
        m_pRemote = remote;
    }

    // Runs `work` on the peer's thread: Post returns at once, Call once it
    // ran (false when the thread is gone or did not answer within
    // `timeoutMs`).
    bool Post(std::function<void()> work);
    bool Call(std::function<void()> work, DWORD timeoutMs = 60000);

    // Gives a received talk message to this side's client (on its thread).
    void Deliver(const std::wstring& text);

    // *** On the peer's thread ***
    CJingleClient* client() { return m_pClient.get(); }
    // What the sink does: accept or not; on an accepted tunnel, receive
    // into `receivePath` (the size from the description's "size").
    std::atomic<bool> m_accept{true};
    std::wstring m_receivePath;
    std::unique_ptr<CPeerPump> m_pReceive;
    std::unique_ptr<CPeerPump> m_pSend;
    std::atomic<int> m_acceptOffers{0};
    std::atomic<int> m_tunnelOffers{0};
    p2p::Jid m_offerFrom;
    std::string m_offerDescription;
    std::unique_ptr<CStreamWatch> m_pSendWatch;
    std::unique_ptr<CStreamWatch> m_pReceiveWatch;
    // Called on the peer's thread before the receive pump starts.
    std::function<void(CPeerPump*, CStreamWatch*)> m_onReceiveStarted;
    // Sends `path` to `to` through a new tunnel with the pump of `total`
    // bytes; false when no tunnel or pump was made. On the peer's thread.
    bool StartSend(const p2p::Jid& to, const std::string& description, const std::wstring& path, UINT32 total);

    CFakeTalkService m_talk;
    CFakeFriend m_self;  // how the other side names this one
    std::atomic<bool> m_deliverOut{true};
    std::atomic<int> m_delivered{0};

    // *** IItemOfferSink methods ***
    bool AcceptOffer(const p2p::Jid& from, const std::string& description) override;
    void OnTunnelOffer(const p2p::Jid& from, const std::string& description, p2p::StreamInterface* stream) override;

private:
    static DWORD WINAPI ThreadProc(void* param);
    void Run();
    void OnSend(const std::wstring& to, const std::wstring& text);

    CEngineSettings m_settings;
    CJinglePeer* m_pOther = nullptr;
    CFakeFriend* m_pRemote = nullptr;  // who delivered stanzas come from
    std::function<void(const std::wstring& text)> m_sendOut;
    std::unique_ptr<CJingleClient> m_pClient;
    HANDLE m_hThread = nullptr;
    DWORD m_threadId = 0;
    HANDLE m_hReady = nullptr;
    bool m_started = false;
};

// A file of `size` bytes of a fixed pseudo-random pattern in the temporary
// folder; its path, or empty on failure.
std::wstring MakePatternFile(const wchar_t* name, UINT32 size);
// Whether two files hold the same bytes.
bool SameFileBytes(const std::wstring& a, const std::wstring& b);
// Waits on an event without pumping (the test's own thread has no engine).
bool WaitEvent(HANDLE event, DWORD timeoutMs);
