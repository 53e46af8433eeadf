// Two host programs for two friends, connected through the talk relay,
// exchange talk messages through the test plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/relayprocess.h"
#include "tests/common/shelllog.h"
#include "tests/host/program/hostprocess.h"
#include "host/program/scripttokens.h"

TEST(TwoHosts, ExchangeTalkMessagesInOrderAndAnUnknownAddressFails) {
    CRelayProcess relay;
    ASSERT_NE(0, relay.Port()) << relay.Error();
    const std::string port = "--port=" + std::to_string(relay.Port());
    CHostProcess alice, bob;
    ASSERT_TRUE(alice.Start({port, "--user=alice@example.com/sidebar", "--friend=Bob|bob@example.com/sidebar",
                             "--friend=Ghost|ghost@example.com/sidebar"}));
    ASSERT_TRUE(bob.Start({port, "--user=bob@example.com/sidebar", "--friend=Alice|alice@example.com/sidebar"}));
    ASSERT_EQ("ok 1", alice.Command("count"));
    ASSERT_EQ("ok 1", bob.Command("count"));

    const std::vector<std::string> texts = {
        "first",
        "<b>bold</b> & <i>\"quoted\"</i> 'x' ]]> &amp;",
        "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
    };
    for (const std::string& text : texts) {
        ASSERT_EQ("ok", alice.Command("answer-share Bob"));
        ASSERT_EQ("ok", alice.Command("paste-text " + QuoteScriptWord(text)));
    }
    ASSERT_EQ("ok", bob.Command("wait-count 3 15"));
    std::vector<std::string> lines;
    ASSERT_TRUE(bob.List(lines));
    ASSERT_EQ(3u, lines.size());
    // Each message is put on top: the last one sent is first.
    EXPECT_EQ("caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 | From Alice | (received)", lines[0]);
    EXPECT_EQ("<b>bold</b> & <i>\"quoted\"</i> 'x' ]]> &amp; | From Alice | (received)", lines[1]);
    EXPECT_EQ("first | From Alice | (received)", lines[2]);
    ASSERT_TRUE(alice.List(lines));
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("first | To Bob | (sent)", lines[2]);

    // Nobody has Ghost's address: the send fails and nothing is listed.
    ASSERT_EQ("ok", alice.Command("answer-share Ghost"));
    ASSERT_EQ("ok", alice.Command("answer-message ok"));
    EXPECT_EQ("error 0x80070490", alice.Command("paste-text \"hello ghost\""));
    EXPECT_EQ("ok message: Test Plug-in | Could not send to Ghost (0x80070490).", alice.Command("last-answer"));
    EXPECT_EQ("ok 3", alice.Command("count"));

    // And back the other way.
    ASSERT_EQ("ok", bob.Command("answer-share Alice"));
    ASSERT_EQ("ok", bob.Command("paste-text \"got them\""));
    EXPECT_EQ("ok", alice.Command("wait-item \"got them | From Bob\" 15"));
    EXPECT_EQ(0, alice.Quit());
    EXPECT_EQ(0, bob.Quit());
}

// A received link opens through the shell with its query and escapes as
// sent; a received text opens as a text file that holds it.
TEST(TwoHosts, ReceivedLinkAndTextOpenThroughTheShell) {
    CShellLog log;
    CRelayProcess relay;
    ASSERT_NE(0, relay.Port()) << relay.Error();
    const std::string port = "--port=" + std::to_string(relay.Port());
    CHostProcess alice, bob;
    ASSERT_TRUE(alice.Start({port, "--user=alice@example.com/sidebar", "--friend=Bob|bob@example.com/sidebar"}));
    ASSERT_TRUE(bob.Start({port, "--user=bob@example.com/sidebar", "--friend=Alice|alice@example.com/sidebar"}));
    const std::string url = "https://example.com/a%20b/?q=x&r=%1&s=caf%C3%A9#top";
    ASSERT_EQ("ok", alice.Command("answer-share Bob"));
    ASSERT_EQ("ok", alice.Command("paste-url " + QuoteScriptWord(url)));
    ASSERT_EQ("ok", alice.Command("answer-share Bob"));
    ASSERT_EQ("ok", alice.Command("paste-text \"caf\xC3\xA9 & co\""));
    ASSERT_EQ("ok", bob.Command("wait-count 2 30"));
    EXPECT_EQ("ok", bob.Command("open 1"));
    // One at a time: two recorders started together may write in any order.
    ASSERT_EQ(1u, log.WaitForLines(1).size());
    EXPECT_EQ("ok", bob.Command("open 0"));
    const std::vector<std::string> lines = log.WaitForLines(2);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("\"" + url + "\"", lines[0]);
    // The text went to a .txt file of its own, which holds it as UTF-8.
    ASSERT_GT(lines[1].size(), 6u);
    const std::string path = lines[1].substr(1, lines[1].size() - 2);
    EXPECT_EQ(".txt", path.substr(path.size() - 4));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    char bytes[64] = {};
    DWORD read = 0;
    ReadFile(file, bytes, sizeof(bytes) - 1, &read, nullptr);
    CloseHandle(file);
    DeleteFileA(path.c_str());
    EXPECT_EQ("caf\xC3\xA9 & co", std::string(bytes, read));
    EXPECT_EQ(0, alice.Quit());
    EXPECT_EQ(0, bob.Quit());
}
