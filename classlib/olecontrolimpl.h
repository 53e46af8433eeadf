// IOleControl for a control class T built on CComControlBase: no
// mnemonics; a change of ambient properties goes to T's OnAmbientChanged.
#pragma once

#include <windows.h>
#include <ocidl.h>

template <class T>
class IOleControlImpl : public IOleControl {
public:
    // *** IOleControl methods ***
    STDMETHOD(GetControlInfo)(CONTROLINFO* info) override { return Self()->IOleControl_GetControlInfo(info); }
    STDMETHOD(OnMnemonic)(MSG* /*msg*/) override { return E_NOTIMPL; }
    STDMETHOD(OnAmbientPropertyChange)(DISPID dispid) override { return Self()->OnAmbientChanged(dispid); }
    STDMETHOD(FreezeEvents)(BOOL freeze) override { return Self()->IOleControl_FreezeEvents(freeze); }

private:
    T* Self() noexcept { return static_cast<T*>(this); }
};
