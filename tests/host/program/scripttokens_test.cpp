// The words of a script line.
#include <gtest/gtest.h>

#include "host/program/scripttokens.h"

TEST(ScriptTokens, SplitsWordsQuotesAndEscapes) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  list  ", {"list"}},
        {"paste-text \"two words\"", {"paste-text", "two words"}},
        {"x \"a\\\"b\\\\c\\nd\\te\"", {"x", "a\"b\\c\nd\te"}},
        {"x \"\\u00e9\\u4E2D\"", {"x", "\xC3\xA9\xE4\xB8\xAD"}},
        {"x \"\\ud83d\\ude00\"", {"x", "\xF0\x9F\x98\x80"}},
        {"x \"\"", {"x", ""}},
        {"x caf\xC3\xA9", {"x", "caf\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_TRUE(SplitScriptLine(c.line, words, &error)) << c.line << ": " << error;
        EXPECT_EQ(c.words, words) << c.line;
    }
}

TEST(ScriptTokens, RefusesBrokenQuotesAndEscapes) {
    const char* lines[] = {"x \"open", "x \"\\q\"", "x \"\\u12\"", "x \"\\ud83d\"", "x \"\\ude00\"", "x \"a\\"};
    for (const char* line : lines) {
        std::vector<std::string> words = {"stale"};
        std::string error;
        EXPECT_FALSE(SplitScriptLine(line, words, &error)) << line;
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(words.empty());
    }
}

TEST(ScriptTokens, QuotedWordsReadBackUnchanged) {
    for (const std::string text : {"", "plain", "a \"b\" \\c", "line\nbreak\ttab\r", "<b>&amp;</b>"}) {
        std::vector<std::string> words;
        ASSERT_TRUE(SplitScriptLine("x " + QuoteScriptWord(text), words, nullptr));
        ASSERT_EQ(2u, words.size());
        EXPECT_EQ(text, words[1]);
    }
}
