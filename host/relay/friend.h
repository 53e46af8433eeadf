// CFriend: one chat friend as the host hands it to plug-ins, an IFriend
// over the values of the talk settings. Its values never change, so a
// plug-in may keep the object as long as it likes.
#pragma once

#include <windows.h>

#include "classlib/comobject.h"
#include "host/relay/talksettings.h"
#include "module/hostinterfaces.h"

class CFriend : public CComObjectRoot, public IFriend {
public:
    BEGIN_COM_MAP(CFriend)
        COM_INTERFACE_ENTRY(IFriend)
    END_COM_MAP()

    // A new friend object with one reference for the caller.
    static HRESULT Create(const CTalkFriendInfo& info, IFriend** out);

    const CTalkFriendInfo& GetInfo() const noexcept { return m_info; }

    // *** IFriend methods ***
    STDMETHOD(GetDisplayName)(BSTR* name) override;
    STDMETHOD(GetAddress)(BSTR* address) override;
    STDMETHOD(IsShareable)(VARIANT_BOOL* shareable) override;
    STDMETHOD(GetImageIndex)(int* image) override;

private:
    CTalkFriendInfo m_info;
};
