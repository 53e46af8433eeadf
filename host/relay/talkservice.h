// CTalkService: the host's ITalkService, which the host program offers
// through its site (SID_TalkService). SendMessage goes through the relay
// client and answers its result; GetFriends answers the friend objects of
// the talk settings, in their order and the same objects on every call.
//
// The other way, the host program hands every message from its relay client
// to DeliverMessage, which finds the sender's friend object and calls the
// plug-in's OnTalkMessage with it, on the user-interface thread.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "classlib/comobject.h"
#include "classlib/comptr.h"
#include "host/relay/relayclient.h"
#include "host/relay/talksettings.h"
#include "module/hostinterfaces.h"

class CTalkService : public CComObjectRoot, public ITalkService {
public:
    // The picture of a sender who is not in the friend list: the friend
    // strip's "not reachable" image.
    static constexpr int kUnlistedImage = 2;

    BEGIN_COM_MAP(CTalkService)
        COM_INTERFACE_ENTRY(ITalkService)
    END_COM_MAP()

    // A new service with one reference for the caller. relay may be NULL
    // (or never connected): SendMessage then fails with
    // HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED). The service shares the
    // client, so a plug-in that keeps the service cannot outlive it.
    static HRESULT Create(const std::vector<CTalkFriendInfo>& friends, std::shared_ptr<CTalkRelayClient> relay,
                          CTalkService** out);

    // The sender's friend object: the first listed friend with exactly that
    // address, else a new one named by the address, not shareable, with
    // kUnlistedImage. One reference for the caller.
    HRESULT FindFriend(const CString& address, IFriend** out);
    // Calls target's OnTalkMessage(sender's friend, text) and answers its
    // result.
    HRESULT DeliverMessage(IPluginEvents* target, const CString& from, const CString& text);

    // *** ITalkService methods ***
    STDMETHOD(SendMessage)(BSTR to, BSTR text) override;
    STDMETHOD(GetFriends)(VARIANT* friends) override;

private:
    std::vector<CComPtr<IFriend>> m_friends;
    std::vector<CString> m_addresses;  // of m_friends, for the lookup
    std::shared_ptr<CTalkRelayClient> m_relay;
};
