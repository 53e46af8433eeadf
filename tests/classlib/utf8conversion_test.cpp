#include "classlib/utf8conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const HRESULT kNoTranslation = HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);

// Text that both directions carry unchanged, the checked forms included.
TEST(Utf8Conversion, WellFormedTextRoundTrips) {
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},  // NUL is a character
        {"\x7F\xC2\x80", L"\x007F\x0080"},                   // the edges of one and two bytes
        {"\xDF\xBF\xE0\xA0\x80", L"\x07FF\x0800"},           // of two and three
        {"caf\xC3\xA9 \xE2\x82\xAC", L"caf\x00E9 \x20AC"},
        {"\xED\x9F\xBF\xEE\x80\x80", L"\xD7FF\xE000"},       // either side of the surrogates
        {"\xEF\xBF\xBF", L"\xFFFF"},
        {"\xF0\x90\x80\x80", L"\xD800\xDC00"},               // U+10000: a pair
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},               // U+10FFFF, the last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        EXPECT_EQ(c.wide, WideFromUtf8(c.utf8));
        EXPECT_EQ(c.utf8, Utf8FromWide(c.wide));
        std::wstring wide = L"left over";
        EXPECT_EQ(S_OK, WideFromUtf8Checked(c.utf8, wide));
        EXPECT_EQ(c.wide, wide);
        std::string utf8 = "left over";
        EXPECT_EQ(S_OK, Utf8FromWideChecked(c.wide, utf8));
        EXPECT_EQ(c.utf8, utf8);
    }
}

// Each maximal subpart of an ill-formed sequence is one U+FFFD; the
// checked form refuses the text and leaves nothing behind.
TEST(Utf8Conversion, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"a\xFF" "b", L"a\xFFFD" L"b"},
        {"\x80", L"\xFFFD"},                              // a lone continuation byte
        {"\x80\xBF", L"\xFFFD\xFFFD"},
        {"\xC0\xAF", L"\xFFFD\xFFFD"},                    // overlong: C0 and C1 never start one
        {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},          // overlong three bytes
        {"\xF0\x8F\xBF\xBF", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // overlong four bytes
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},          // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // past U+10FFFF
        {"\xF5\x80", L"\xFFFD\xFFFD"},
        {"a\xF0\x9F\x98", L"a\xFFFD"},                    // cut off at the end: one
        {"\xF0\x9F\x98" "b", L"\xFFFD" L"b"},             // cut off before another character
        {"\xE2\x82\xF0\x9F\x98\x80", L"\xFFFD\xD83D\xDE00"},
        {"\xC3", L"\xFFFD"},
        {"\xE9t\xE9", L"\xFFFDt\xFFFD"},                  // Latin-1, not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        EXPECT_EQ(c.wide, WideFromUtf8(c.utf8));
        std::wstring wide = L"left over";
        EXPECT_EQ(kNoTranslation, WideFromUtf8Checked(c.utf8, wide));
        EXPECT_EQ(L"", wide);
    }
}

TEST(Utf8Conversion, UnpairedSurrogatesBecomeReplacementCharacters) {
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {std::wstring(L"a\xD800" L"b"), "a\xEF\xBF\xBD" "b"},
        {std::wstring(L"\xDC00"), "\xEF\xBF\xBD"},                           // a low half alone
        {std::wstring(L"\xD83D"), "\xEF\xBF\xBD"},                           // a high half at the end
        {std::wstring(L"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD"},         // the halves swapped
        {std::wstring(L"\xD83D\xD83D\xDE00"), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // the second high half pairs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        EXPECT_EQ(c.utf8, Utf8FromWide(c.wide));
        std::string utf8 = "left over";
        EXPECT_EQ(kNoTranslation, Utf8FromWideChecked(c.wide, utf8));
        EXPECT_EQ("", utf8);
    }
}

// Only the given length is read: a view into a longer text stops where it says.
TEST(Utf8Conversion, ReadsOnlyTheGivenLength) {
    const char bytes[] = "\xC3\xA9tail";
    EXPECT_EQ(L"\xFFFD", WideFromUtf8(std::string_view(bytes, 1)));
    const wchar_t units[] = L"\xD83D\xDE00";
    EXPECT_EQ("\xEF\xBF\xBD", Utf8FromWide(std::wstring_view(units, 1)));
}

}  // namespace
