#include "support/textconvert.h"

#include <gtest/gtest.h>

TEST(CollapseWhitespace, Table) {
    const struct {
        PCWSTR in;
        PCWSTR out;
    } cases[] = {
        {L"", L""},
        {L" \t\r\n ", L""},
        {L" x", L"x"},
        {L"x ", L"x "},
        {L"a\r\n\r\nb", L"a b"},
        {L"  a \tb  ", L"a b "},
        {L"one two", L"one two"},
        {L"a\x3000\x3000" L"b", L"a b"},  // ideographic spaces count too
    };
    for (const auto& c : cases) EXPECT_STREQ(c.out, CollapseWhitespace(c.in)) << "input: " << ::testing::PrintToString(std::wstring(c.in));
}

TEST(ToCrLf, Table) {
    const struct {
        const char* in;
        PCWSTR out;
    } cases[] = {
        {"", L""},
        {"a\nb", L"a\r\nb"},
        {"a\r\nb", L"a\r\r\nb"},  // a CR already there is left as it is
        {"\n\n", L"\r\n\r\n"},
        {"plain", L"plain"},
        {"\xC3\xA9", L"\x00E9"},
        {"\xE2\x82\xAC\n", L"\x20AC\r\n"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // a character outside the BMP: a surrogate pair
    };
    for (const auto& c : cases) EXPECT_STREQ(c.out, ToCrLf(c.in)) << "input: " << c.in;
}

TEST(ToCrLf, InvalidUtf8BecomesReplacementCharacters) {
    CString text = ToCrLf("a\xFF\n");
    ASSERT_EQ(4, text.GetLength());
    EXPECT_EQ(L'a', text.GetAt(0));
    EXPECT_EQ(L'\xFFFD', text.GetAt(1));
    EXPECT_EQ(L'\r', text.GetAt(2));
    EXPECT_EQ(L'\n', text.GetAt(3));
}
