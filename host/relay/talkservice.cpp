#include "host/relay/talkservice.h"

#include <utility>

#include "classlib/atlexception.h"
#include "classlib/combstr.h"
#include "host/relay/friend.h"

namespace {

CString FromBstr(BSTR text) {
    return CString(text ? text : L"", static_cast<int>(SysStringLen(text)));
}

}  // namespace

HRESULT CTalkService::Create(const std::vector<CTalkFriendInfo>& friends, std::shared_ptr<CTalkRelayClient> relay,
                             CTalkService** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    CComObject<CTalkService>* object = nullptr;
    HRESULT hr = CComObject<CTalkService>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    CComPtr<CTalkService> hold(object);
    try {
        for (const CTalkFriendInfo& info : friends) {
            CComPtr<IFriend> spFriend;
            hr = CFriend::Create(info, &spFriend);
            if (FAILED(hr)) return hr;
            object->m_friends.push_back(spFriend);
            object->m_addresses.push_back(info.address);
        }
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    object->m_relay = std::move(relay);
    *out = hold.Detach();
    return S_OK;
}

HRESULT CTalkService::FindFriend(const CString& address, IFriend** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (size_t i = 0; i < m_addresses.size(); ++i)
        if (m_addresses[i] == address) return m_friends[i].CopyTo(out);
    try {
        CTalkFriendInfo unlisted;
        unlisted.displayName = address;
        unlisted.address = address;
        unlisted.shareable = false;
        unlisted.imageIndex = kUnlistedImage;
        return CFriend::Create(unlisted, out);
    } catch (const CAtlException& e) {
        return e.m_hr;
    }
}

HRESULT CTalkService::DeliverMessage(IPluginEvents* target, const CString& from, const CString& text) {
    if (!target) return E_POINTER;
    CComPtr<IFriend> spFriend;
    HRESULT hr = FindFriend(from, &spFriend);
    if (FAILED(hr)) return hr;
    CComBSTR message;
    try {
        message = CComBSTR(text.GetLength(), text.GetString());
    } catch (const CAtlException& e) {
        return e.m_hr;
    }
    // The plug-in may run a modal loop in here; our references hold.
    CComPtr<IPluginEvents> spTarget(target);
    return spTarget->OnTalkMessage(spFriend, message);
}

STDMETHODIMP CTalkService::SendMessage(BSTR to, BSTR text) {
    if (SysStringLen(to) == 0) return E_INVALIDARG;
    if (!m_relay) return HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED);
    try {
        // Held for the call, in case the host lets go of its client meanwhile.
        std::shared_ptr<CTalkRelayClient> relay = m_relay;
        return relay->Send(FromBstr(to), FromBstr(text));
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CTalkService::GetFriends(VARIANT* friends) {
    if (!friends) return E_POINTER;
    VariantInit(friends);
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(m_friends.size()));
    if (!array) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(m_friends.size()); ++i) {
        VARIANT element;
        VariantInit(&element);
        element.vt = VT_UNKNOWN;
        element.punkVal = m_friends[static_cast<size_t>(i)];
        // SafeArrayPutElement copies the VARIANT, with a reference of its own.
        HRESULT hr = SafeArrayPutElement(array, &i, &element);
        if (FAILED(hr)) {
            SafeArrayDestroy(array);
            return hr;
        }
    }
    friends->vt = VT_ARRAY | VT_VARIANT;
    friends->parray = array;
    return S_OK;
}
