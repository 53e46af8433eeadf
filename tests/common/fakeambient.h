// A holder's ambient properties for the tests that host a control: the font
// and the back colour that the test gives it, answered to
// DISPID_AMBIENT_FONT and DISPID_AMBIENT_BACKCOLOR property gets; every other
// property, and one that was not given, is not found.
//
// The test owns it (on its stack or as a fixture's member) and keeps it
// alive until every holder has let it go: it counts its references and is
// never deleted by a Release, so a test can also see that the references it
// handed out came back.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <optional>

#include "classlib/comptr.h"

class CFakeAmbient : public IDispatch {
public:
    CFakeAmbient() = default;
    CFakeAmbient(const CFakeAmbient&) = delete;
    CFakeAmbient& operator=(const CFakeAmbient&) = delete;

    ULONG refs = 1;                // the test's own
    CComPtr<IFont> font;           // none: the font is not found
    std::optional<COLORREF> back;  // none: the back colour is not found

    // Makes `font` a new font object of that face, size and weight.
    HRESULT MakeFont(const wchar_t* face, int points, SHORT weight, SHORT charset = ANSI_CHARSET);
    // The handle of `font`, which stays the font object's; NULL without one.
    HFONT FontHandle() const;

    // *** IUnknown methods ***
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }

    // *** IDispatch methods ***
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHOD(Invoke)(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override;
};
