#include "support/ambientfont.h"

#include <gtest/gtest.h>

#include <olectl.h>

#include "classlib/comptr.h"
#include "classlib/comvariant.h"

namespace {

// A container's ambient properties: answers every property get with a set
// result and value, and records how it was asked.
class CAmbientDispatch : public IDispatch {
public:
    HRESULT result = S_OK;
    CComVariant value;
    int invokes = 0;
    DISPID lastId = 0;
    WORD lastFlags = 0;
    UINT lastArgs = 99;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* out, EXCEPINFO*,
                        UINT*) override {
        ++invokes;
        lastId = id;
        lastFlags = flags;
        lastArgs = params ? params->cArgs : 99;
        if (SUCCEEDED(result) && out) VariantCopy(out, &value);
        return result;
    }
};

CComPtr<IFont> MakeFont() {
    FONTDESC desc = {sizeof(desc), const_cast<LPOLESTR>(L"Tahoma"), {80000, 0}, FW_NORMAL, ANSI_CHARSET,
                     FALSE, FALSE, FALSE};
    CComPtr<IFont> font;
    EXPECT_EQ(S_OK, OleCreateFontIndirect(&desc, IID_IFont, reinterpret_cast<void**>(&font)));
    return font;
}

}  // namespace

TEST(GetAmbientFontHandle, NoDispatchGivesZero) {
    EXPECT_EQ(nullptr, GetAmbientFontHandle(nullptr));
}

TEST(GetAmbientFontHandle, FontObjectGivesItsHandle) {
    CComPtr<IFont> font = MakeFont();
    ASSERT_TRUE(font);
    HFONT expected = nullptr;
    ASSERT_EQ(S_OK, font->get_hFont(&expected));

    CComPtr<IFontDisp> fontDispatch;
    ASSERT_EQ(S_OK, font.QueryInterface(&fontDispatch));
    for (bool asDispatch : {true, false}) {
        CAmbientDispatch ambient;
        if (asDispatch) ambient.value = static_cast<IDispatch*>(fontDispatch.p);
        else ambient.value = CComVariant(static_cast<IUnknown*>(font.p));
        EXPECT_EQ(expected, GetAmbientFontHandle(&ambient));
        EXPECT_EQ(1, ambient.invokes);
        EXPECT_EQ(DISPID_AMBIENT_FONT, ambient.lastId);
        EXPECT_EQ(DISPATCH_PROPERTYGET, ambient.lastFlags);
        EXPECT_EQ(0u, ambient.lastArgs);
    }
    // The handle stays the container's: the font object still answers it.
    HFONT after = nullptr;
    font->get_hFont(&after);
    EXPECT_EQ(expected, after);
}

TEST(GetAmbientFontHandle, EveryFailureGivesZero) {
    CAmbientDispatch failing;
    failing.result = DISP_E_MEMBERNOTFOUND;
    EXPECT_EQ(nullptr, GetAmbientFontHandle(&failing));

    CAmbientDispatch number;
    number.value = 8;
    EXPECT_EQ(nullptr, GetAmbientFontHandle(&number));

    CAmbientDispatch notAFont;
    notAFont.value = static_cast<IDispatch*>(&notAFont);
    EXPECT_EQ(nullptr, GetAmbientFontHandle(&notAFont));

    CAmbientDispatch nullObject;
    nullObject.value = static_cast<IUnknown*>(nullptr);
    EXPECT_EQ(nullptr, GetAmbientFontHandle(&nullObject));
}
