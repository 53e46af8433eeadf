#include "classlib/comvariant.h"

#include <gtest/gtest.h>

#include "tests/classlib/fakeobject.h"

TEST(CComVariant, HoldsObjectsWithOneReference) {
    CFakeObject object;
    {
        CComVariant v(static_cast<IUnknown*>(&object));
        EXPECT_EQ(VT_UNKNOWN, v.vt);
        EXPECT_EQ(2u, object.refs);
        CComVariant copy = v;
        EXPECT_EQ(3u, object.refs);
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(S_OK, copy.Detach(&out));
        EXPECT_EQ(VT_EMPTY, copy.vt);
        EXPECT_EQ(3u, object.refs);
        CComVariant back;
        EXPECT_EQ(S_OK, back.Attach(&out));
        EXPECT_EQ(VT_EMPTY, out.vt);
        EXPECT_EQ(3u, object.refs);
    }
    EXPECT_EQ(1u, object.refs);
}

TEST(CComVariant, ValueKinds) {
    CComVariant text(L"abc");
    EXPECT_EQ(VT_BSTR, text.vt);
    EXPECT_STREQ(L"abc", text.bstrVal);
    CComVariant flag(true);
    EXPECT_EQ(VT_BOOL, flag.vt);
    EXPECT_EQ(VARIANT_TRUE, flag.boolVal);
    CComVariant number(42);
    EXPECT_EQ(VT_I4, number.vt);
    EXPECT_EQ(S_OK, number.ChangeType(VT_BSTR));
    EXPECT_STREQ(L"42", number.bstrVal);
    number = text;
    EXPECT_STREQ(L"abc", number.bstrVal);
    EXPECT_NE(text.bstrVal, number.bstrVal);
}
