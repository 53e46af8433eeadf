#include "tests/common/fakeambient.h"

HRESULT CFakeAmbient::MakeFont(const wchar_t* face, int points, SHORT weight, SHORT charset) {
    FONTDESC desc = {};
    desc.cbSizeofstruct = sizeof(desc);
    desc.lpstrName = const_cast<LPOLESTR>(face);
    desc.cySize.int64 = points * 10000LL;  // a CY holds points times 10000
    desc.sWeight = weight;
    desc.sCharset = charset;
    font.Release();
    return OleCreateFontIndirect(&desc, IID_IFont, reinterpret_cast<void**>(&font));
}

HFONT CFakeAmbient::FontHandle() const {
    HFONT handle = nullptr;
    if (font) font->get_hFont(&handle);
    return handle;
}

// *** IUnknown methods ***

STDMETHODIMP CFakeAmbient::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

// *** IDispatch methods ***

STDMETHODIMP CFakeAmbient::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CFakeAmbient::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                  UINT*) {
    if (!result) return E_POINTER;
    if (dispid == DISPID_AMBIENT_FONT && font) {
        V_VT(result) = VT_DISPATCH;
        return font->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&V_DISPATCH(result)));
    }
    if (dispid == DISPID_AMBIENT_BACKCOLOR && back) {
        V_VT(result) = VT_I4;
        V_I4(result) = static_cast<LONG>(*back);
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}
