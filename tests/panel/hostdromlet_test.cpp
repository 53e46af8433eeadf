// Dromlet.dll in the host program, as a person runs it: sidebar.exe without
// --clsid loads it by its CLSID from the prefix's registration, and its
// script channel shows the panel Dromlet set up; two such hosts, Alice and
// Bob, share texts through the talk relay.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "classlib/utf8conversion.h"
#include "host/program/scripttokens.h"
#include "tests/common/relayprocess.h"
#include "tests/common/filebytes.h"
#include "tests/common/shelllog.h"
#include "tests/host/program/hostprocess.h"

namespace {

// The two numbers after "ok ", or false.
bool TwoNumbers(const std::string& answer, int& a, int& b) {
    return sscanf(answer.c_str(), "ok %d %d", &a, &b) == 2;
}

// The bytes of a file, or "" when it cannot be read.
std::string FileBytes(const std::string& utf8Path) {
    return ReadWholeFile(WideFromUtf8(utf8Path)).value_or(std::string());
}

const char kHint[] = "Drop or paste text, images or files here to send them to your friends. |  | ";

}  // namespace

TEST(HostWithDromlet, ShowsTitleAboutTextAndTheHintForEitherKindOfPanel) {
    const struct {
        bool drops;
        const char* hint;
    } cases[] = {
        {true, "Drop or paste text, images or files here to send them to your friends."},
        {false, "Paste text, images or files here to send them to your friends."},
    };
    CTestFolder folder(L"hostdromlet");
    ASSERT_FALSE(folder.Path().empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drops ? "with drop support" : "--no-drop");
        CHostProcess host;
        std::vector<std::string> arguments = {"--no-relay"};
        if (!c.drops) arguments.push_back("--no-drop");
        ASSERT_TRUE(host.StartDefault(arguments));
        EXPECT_EQ("ok Dromlet", host.Command("title"));
        const std::string about = host.Command("about");
        EXPECT_EQ(0u, about.find("ok Dromlet 1.0b\\r\\nShare items easily with your friends")) << about;
        std::vector<std::string> lines;
        ASSERT_TRUE(host.List(lines));
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(std::string(c.hint) + " |  | ", lines[0]);

        // The hint takes the panel's width less 4 and its whole height, again
        // after a resize (notification 4).
        for (const char* resize : {"", "resize 300 420"}) {
            if (*resize) {
                ASSERT_EQ("ok", host.Command(resize));
            }
            int width = 0, height = 0;
            ASSERT_TRUE(TwoNumbers(host.Command("metrics"), width, height));
            EXPECT_EQ("ok 0 0 " + std::to_string(width - 4) + " " + std::to_string(height), host.Command("bounds 0"));
        }

        // Its own drawing: grey text on the panel.
        const std::wstring shot = folder.Path() + (c.drops ? L"\\drop.bmp" : L"\\nodrop.bmp");
        ASSERT_EQ("ok", host.Command("screenshot " + Utf8FromWide(shot)).substr(0, 2));
        EXPECT_GT(CountPixels(shot, RGB(0x99, 0x99, 0x99)), 20);

        // The host keeps what Dromlet registered with it.
        const std::string registration = host.Command("registration");
        EXPECT_EQ(0u, registration.find("ok display-plugin | Title | Dromlet | Description | Share text, links,"))
            << registration;
        EXPECT_NE(std::string::npos, registration.find("Dromlet.dll,100")) << registration;
        EXPECT_EQ(0, host.Quit());
    }
}

// A text with line breaks and characters outside the ANSI code page and the
// Basic Multilingual Plane goes whole from one host to the other and back.
TEST(HostWithDromlet, TwoFriendsShareTextsBothWaysThroughTheRelay) {
    CShellLog log;
    CRelayProcess relay;
    ASSERT_NE(0, relay.Port()) << relay.Error();
    const std::string port = "--port=" + std::to_string(relay.Port());
    CHostProcess alice, bob;
    ASSERT_TRUE(alice.StartDefault({port, "--user=alice@example.com/sidebar", "--friend=Bob|bob@example.com/sidebar"}));
    ASSERT_TRUE(bob.StartDefault({port, "--user=bob@example.com/sidebar", "--friend=Alice|alice@example.com/sidebar"}));

    // e acute, a Chinese character, and U+1F600 as a surrogate pair.
    const std::string toBob = "Lunch on Friday?\r\n  caf\xC3\xA9 \xE4\xB8\xAD\r\n\xF0\x9F\x98\x80 at 12:30";
    const std::string toBobHeading = "Text: Lunch on Friday? caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 at 12:30";
    ASSERT_EQ("ok", alice.Command("answer-share Bob"));
    ASSERT_EQ("ok", alice.Command("paste-text " + QuoteScriptWord(toBob)));
    ASSERT_EQ("ok", bob.Command("wait-item " + QuoteScriptWord(toBobHeading) + " 30"));
    std::vector<std::string> lines;
    ASSERT_TRUE(bob.List(lines));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find(toBobHeading + " | From Alice | ")) << lines[0];
    ASSERT_TRUE(alice.List(lines));
    EXPECT_EQ(std::vector<std::string>{kHint}, lines);

    // Opened, it is a text file with its line breaks and every character.
    ASSERT_EQ("ok", bob.Command("open 0"));
    const std::vector<std::string> opened = log.WaitForLines(1);
    ASSERT_EQ(1u, opened.size());
    ASSERT_GT(opened[0].size(), 2u);
    const std::string bytes = FileBytes(opened[0].substr(1, opened[0].size() - 2));
    EXPECT_EQ("\xEF\xBB\xBF" + toBob, bytes);

    // And back, to a list that already holds something.
    const std::string toAlice = "Yes!\r\n\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    const std::string toAliceHeading = "Text: Yes! \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    ASSERT_EQ("ok", bob.Command("answer-share Alice"));
    ASSERT_EQ("ok", bob.Command("paste-text " + QuoteScriptWord(toAlice)));
    ASSERT_EQ("ok", alice.Command("wait-item " + QuoteScriptWord(toAliceHeading) + " 30"));
    ASSERT_TRUE(alice.List(lines));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find(toAliceHeading + " | From Bob | ")) << lines[0];
    ASSERT_TRUE(bob.List(lines));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find(toBobHeading + " | From Alice | ")) << lines[0];
    EXPECT_EQ(0, alice.Quit());
    EXPECT_EQ(0, bob.Quit());
}
