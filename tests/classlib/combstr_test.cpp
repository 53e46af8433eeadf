#include "classlib/combstr.h"

#include <gtest/gtest.h>

TEST(CComBSTR, CopiesOwnAndAppend) {
    CComBSTR empty;
    EXPECT_EQ(nullptr, empty.m_str);
    EXPECT_EQ(0u, empty.Length());

    CComBSTR text(L"abc");
    CComBSTR copy = text;
    EXPECT_NE(text.m_str, copy.m_str);
    EXPECT_STREQ(L"abc", copy);
    EXPECT_EQ(S_OK, copy.Append(L"de", 2));
    EXPECT_STREQ(L"abcde", copy);
    EXPECT_EQ(5u, copy.Length());

    BSTR out = nullptr;
    EXPECT_EQ(S_OK, text.CopyTo(&out));
    EXPECT_STREQ(L"abc", out);
    SysFreeString(out);
    EXPECT_EQ(E_POINTER, text.CopyTo(nullptr));

    CComBSTR sized(3, L"abcdef");
    EXPECT_STREQ(L"abc", sized);
    CComBSTR zeroLength(0, nullptr);
    EXPECT_NE(nullptr, zeroLength.m_str);  // an empty BSTR, not a NULL one
    EXPECT_EQ(0u, zeroLength.Length());
}

TEST(CComBSTR, AddressEmptiesFirstAndDetachHandsOver) {
    CComBSTR text(L"abc");
    BSTR* slot = &text;
    EXPECT_EQ(nullptr, *slot);
    *slot = SysAllocString(L"new");
    BSTR raw = text.Detach();
    EXPECT_EQ(nullptr, text.m_str);
    EXPECT_STREQ(L"new", raw);
    text.Attach(raw);
    EXPECT_STREQ(L"new", text);
}
