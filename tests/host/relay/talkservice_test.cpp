#include <gtest/gtest.h>
#include <winsock2.h>

#include <memory>
#include <string>
#include <vector>

#include "classlib/combstr.h"
#include "classlib/comvariant.h"
#include "host/relay/relayserver.h"
#include "host/relay/talkservice.h"
#include "tests/host/relay/relaytesthelpers.h"

namespace {

// A plug-in's events that record each talk message with its sender's
// friend values.
class CRecordingPlugin : public CComObjectRoot, public IPluginEvents {
public:
    BEGIN_COM_MAP(CRecordingPlugin)
        COM_INTERFACE_ENTRY(IPluginEvents)
    END_COM_MAP()

    struct Received {
        CComPtr<IUnknown> from;
        std::wstring name, address, text;
        VARIANT_BOOL shareable = VARIANT_FALSE;
        int image = -1;
    };

    STDMETHOD(OnNotification)(int /*code*/) override { return S_OK; }
    STDMETHOD(OnTalkMessage)(IUnknown* from, BSTR text) override {
        Received r;
        r.from = from;
        r.text.assign(text ? text : L"", SysStringLen(text));
        CComQIPtr<IFriend> spFriend(from);
        if (!spFriend) return E_NOINTERFACE;
        CComBSTR name, address;
        if (FAILED(spFriend->GetDisplayName(&name)) || FAILED(spFriend->GetAddress(&address)) ||
            FAILED(spFriend->IsShareable(&r.shareable)) || FAILED(spFriend->GetImageIndex(&r.image)))
            return E_FAIL;
        r.name.assign(name, name.Length());
        r.address.assign(address, address.Length());
        received.push_back(r);
        return S_OK;
    }

    std::vector<Received> received;
};

std::vector<CTalkFriendInfo> Friends() {
    std::vector<CTalkFriendInfo> friends(3);
    friends[0] = {L"Bob Example", L"bob@example.com/sidebar", true, 0};
    friends[1] = {L"Carol", L"carol@example.com/sidebar", false, 1};
    friends[2] = {L"Ren\u00E9", L"rene@example.com/sidebar", true, 2};
    return friends;
}

CComPtr<CComObject<CRecordingPlugin>> MakePlugin() {
    CComObject<CRecordingPlugin>* plugin = nullptr;
    EXPECT_EQ(S_OK, CComObject<CRecordingPlugin>::CreateInstance(&plugin));
    return plugin;
}

// Hands every message a client receives to a talk service and a plug-in,
// as the host program does.
class CDeliveringEvents : public CRecordingEvents {
public:
    void OnRelayMessage(const CString& from, const CString& text) override {
        CRecordingEvents::OnRelayMessage(from, text);
        EXPECT_EQ(S_OK, service->DeliverMessage(plugin, from, text));
    }
    CComPtr<CTalkService> service;
    CComPtr<IPluginEvents> plugin;
};

}  // namespace

TEST(TalkService, GetFriendsAnswersTheListInOrderAndTheSameObjectsEachTime) {
    CComPtr<CTalkService> service;
    ASSERT_EQ(S_OK, CTalkService::Create(Friends(), nullptr, &service));
    CComPtr<ITalkService> spTalk(service);

    CComVariant first, second;
    ASSERT_EQ(S_OK, spTalk->GetFriends(&first));
    ASSERT_EQ(S_OK, spTalk->GetFriends(&second));
    ASSERT_EQ(VT_ARRAY | VT_VARIANT, first.vt);
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(first.parray, 1, &lower);
    SafeArrayGetUBound(first.parray, 1, &upper);
    ASSERT_EQ(0, lower);
    ASSERT_EQ(2, upper);

    const std::vector<CTalkFriendInfo> expected = Friends();
    for (LONG i = 0; i <= upper; ++i) {
        CComVariant element, again;
        ASSERT_EQ(S_OK, SafeArrayGetElement(first.parray, &i, &element));
        ASSERT_EQ(S_OK, SafeArrayGetElement(second.parray, &i, &again));
        ASSERT_EQ(VT_UNKNOWN, element.vt);
        CComQIPtr<IFriend> spFriend(element.punkVal);
        ASSERT_TRUE(spFriend);
        EXPECT_TRUE(CComPtr<IUnknown>(element.punkVal).IsEqualObject(again.punkVal));

        CComBSTR name, address;
        VARIANT_BOOL shareable = 7;
        int image = -1;
        ASSERT_EQ(S_OK, spFriend->GetDisplayName(&name));
        ASSERT_EQ(S_OK, spFriend->GetAddress(&address));
        ASSERT_EQ(S_OK, spFriend->IsShareable(&shareable));
        ASSERT_EQ(S_OK, spFriend->GetImageIndex(&image));
        const CTalkFriendInfo& info = expected[static_cast<size_t>(i)];
        EXPECT_STREQ(info.displayName, name);
        EXPECT_STREQ(info.address, address);
        EXPECT_EQ(info.shareable ? VARIANT_TRUE : VARIANT_FALSE, shareable);
        EXPECT_EQ(info.imageIndex, image);
    }
}

TEST(TalkService, AnEmptyListIsAnEmptyArray) {
    CComPtr<CTalkService> service;
    ASSERT_EQ(S_OK, CTalkService::Create({}, nullptr, &service));
    CComVariant friends;
    ASSERT_EQ(S_OK, service->GetFriends(&friends));
    ASSERT_EQ(VT_ARRAY | VT_VARIANT, friends.vt);
    EXPECT_EQ(0u, friends.parray->rgsabound[0].cElements);
    EXPECT_EQ(E_POINTER, service->GetFriends(nullptr));
}

TEST(TalkService, DeliverMessageComesWithTheListedFriendOrAnUnlistedOne) {
    CComPtr<CTalkService> service;
    ASSERT_EQ(S_OK, CTalkService::Create(Friends(), nullptr, &service));
    auto plugin = MakePlugin();
    ASSERT_EQ(S_OK, service->DeliverMessage(plugin, L"carol@example.com/sidebar", L"<x/>"));
    ASSERT_EQ(S_OK, service->DeliverMessage(plugin, L"stranger@example.com", CString(L"a\0b", 3)));
    // Letter case counts, as on the relay.
    ASSERT_EQ(S_OK, service->DeliverMessage(plugin, L"Carol@example.com/sidebar", L""));
    ASSERT_EQ(3u, plugin->received.size());

    CComVariant friends;
    ASSERT_EQ(S_OK, service->GetFriends(&friends));
    LONG index = 1;
    CComVariant carol;
    ASSERT_EQ(S_OK, SafeArrayGetElement(friends.parray, &index, &carol));
    EXPECT_TRUE(plugin->received[0].from.IsEqualObject(carol.punkVal));
    EXPECT_EQ(L"Carol", plugin->received[0].name);
    EXPECT_EQ(L"<x/>", plugin->received[0].text);

    const auto& stranger = plugin->received[1];
    EXPECT_EQ(L"stranger@example.com", stranger.name);
    EXPECT_EQ(L"stranger@example.com", stranger.address);
    EXPECT_EQ(VARIANT_FALSE, stranger.shareable);
    EXPECT_EQ(CTalkService::kUnlistedImage, stranger.image);
    EXPECT_EQ(std::wstring(L"a\0b", 3), stranger.text);

    EXPECT_EQ(VARIANT_FALSE, plugin->received[2].shareable);
    EXPECT_EQ(E_POINTER, service->DeliverMessage(nullptr, L"x", L"y"));
}

TEST(TalkService, SendMessageGoesThroughTheRelayToTheOtherHostsPlugin) {
    CWinsock winsock;
    CTalkRelayServer server;
    ASSERT_EQ(S_OK, server.Start(0));

    CRecordingEvents aliceEvents;
    CDeliveringEvents bobEvents;
    auto aliceRelay = std::make_shared<CTalkRelayClient>(&aliceEvents);
    auto bobRelay = std::make_shared<CTalkRelayClient>(&bobEvents);
    ASSERT_EQ(S_OK, aliceRelay->Connect(server.GetPort(), L"alice@example.com/sidebar"));
    ASSERT_EQ(S_OK, bobRelay->Connect(server.GetPort(), L"bob@example.com/sidebar"));

    std::vector<CTalkFriendInfo> aliceFriends = {{L"Bob Example", L"bob@example.com/sidebar", true, 0}};
    std::vector<CTalkFriendInfo> bobFriends = {{L"Alice", L"alice@example.com/sidebar", true, 1}};
    CComPtr<CTalkService> aliceService;
    ASSERT_EQ(S_OK, CTalkService::Create(aliceFriends, aliceRelay, &aliceService));
    ASSERT_EQ(S_OK, CTalkService::Create(bobFriends, bobRelay, &bobEvents.service));
    auto plugin = MakePlugin();
    bobEvents.plugin = plugin;

    CComPtr<ITalkService> spTalk(aliceService);
    const wchar_t text[] = L"<text xmlns=\"urn:dromlet\">caf\u00E9 &amp; \U0001F600</text>";
    CComBSTR to(L"bob@example.com/sidebar"), message(text);
    ASSERT_EQ(S_OK, spTalk->SendMessage(to, message));
    CComBSTR nobody(L"nobody@example.com");
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), spTalk->SendMessage(nobody, message));
    EXPECT_EQ(E_INVALIDARG, spTalk->SendMessage(nullptr, message));
    // A NULL text is the empty text.
    ASSERT_EQ(S_OK, spTalk->SendMessage(to, nullptr));

    ASSERT_TRUE(PumpUntil([&] { return plugin->received.size() == 2; }));
    EXPECT_EQ(text, plugin->received[0].text);
    EXPECT_EQ(L"Alice", plugin->received[0].name);
    EXPECT_EQ(VARIANT_TRUE, plugin->received[0].shareable);
    EXPECT_EQ(1, plugin->received[0].image);
    EXPECT_EQ(L"", plugin->received[1].text);

    server.Stop();
    ASSERT_TRUE(PumpUntil([&] { return aliceEvents.closed == 1; }));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED), spTalk->SendMessage(to, message));
}

TEST(TalkService, WithoutARelaySendMessageFails) {
    CComPtr<CTalkService> service;
    ASSERT_EQ(S_OK, CTalkService::Create(Friends(), nullptr, &service));
    CComBSTR to(L"bob@example.com/sidebar"), text(L"hi");
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED), service->SendMessage(to, text));
}
