// IAxWinAmbientDispatchEx: what the holder of a control host window (a
// dialog, the sidebar's details pane) may change of the host's ambient
// properties. The control itself reads them through its client site's
// IDispatch and never sees this interface.
#pragma once

#include <windows.h>
#include <unknwn.h>

struct IAxWinAmbientDispatchEx : public IUnknown {
    // Whether the host lets a control that can run windowless do so; on by
    // default. Takes effect at the next activation.
    STDMETHOD(put_AllowWindowlessActivation)(VARIANT_BOOL allow) = 0;
    STDMETHOD(get_AllowWindowlessActivation)(VARIANT_BOOL* allow) = 0;
    // Ambient properties are asked of `ambient` first (NULL: no longer), the
    // host's own answering what it does not know; the control is told
    // through IOleControl::OnAmbientPropertyChange(DISPID_UNKNOWN).
    STDMETHOD(SetAmbientDispatch)(IDispatch* ambient) = 0;
};

__CRT_UUID_DECL(IAxWinAmbientDispatchEx, 0xe7dd6ecd, 0x7298, 0x4d7e, 0xb2, 0xca, 0x55, 0x00, 0x58, 0x87, 0xbb, 0x30)
inline constexpr IID IID_IAxWinAmbientDispatchEx = {0xe7dd6ecd, 0x7298, 0x4d7e,
                                                    {0xb2, 0xca, 0x55, 0x00, 0x58, 0x87, 0xbb, 0x30}};
