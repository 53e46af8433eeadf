// A file shared between two hosts with Dromlet.dll, through the talk relay
// and a tunnel found with coturn on 127.0.0.1 as the STUN server: the bytes
// arrive unchanged and both sides finish; a Cancel, a Remove All or a
// detach on either side during the transfer ends the other in an error.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "classlib/utf8conversion.h"
#include "host/program/scripttokens.h"
#include "tests/common/shelllog.h"
#include "tests/items/twohosts.h"

namespace {

// Longer than any wait the script is asked for.
constexpr DWORD kWaitTime = 70000;

std::string Quoted(const std::wstring& text) {
    return QuoteScriptWord(Utf8FromWide(text));
}

// The entry line of item 0, "" when there is none.
std::string FirstLine(CHostProcess& host) {
    std::vector<std::string> lines;
    if (!host.List(lines) || lines.empty()) return std::string();
    return lines[0];
}

// The path in a shell recorder line: the quoted argument.
std::wstring PathFromLog(const std::string& line) {
    if (line.size() < 2 || line.front() != '"') return WideFromUtf8(line);
    return WideFromUtf8(line.substr(1, line.size() - 2));
}

}  // namespace

TEST(TwoHostsFile, AFileDroppedOnAlicesPanelArrivesWithItsBytesAndBothSidesFinish) {
    CShellLog log;
    CTestFolder folder(L"twohostfile");
    ASSERT_FALSE(folder.Path().empty());
    const std::wstring name = L"holiday notes " + std::to_wstring(GetTickCount()) + L".txt";
    const std::wstring sent = folder.Path() + L"\\" + name;
    ASSERT_TRUE(WriteTestFile(sent, 3 * 1024 * 1024 + 17));

    CTwoHosts hosts;
    ASSERT_TRUE(hosts.Start());
    CHostProcess& alice = hosts.m_alice;
    CHostProcess& bob = hosts.m_bob;
    ASSERT_TRUE(hosts.AliceSharesWithBob(sent));
    const std::string heading = "File: " + Utf8FromWide(name);
    ASSERT_EQ("ok", bob.Command("wait-item " + QuoteScriptWord(heading) + " 30"));
    ASSERT_EQ("ok", bob.Command("wait-status 0 " + QuoteScriptWord(" (finished)") + " 60", kWaitTime)) << FirstLine(bob);
    ASSERT_EQ("ok", alice.Command("wait-status 0 " + QuoteScriptWord(" (finished)") + " 30", kWaitTime))
        << FirstLine(alice);
    EXPECT_EQ(heading + " | To Bob |  (finished)", FirstLine(alice));
    EXPECT_EQ(heading + " | From Alice |  (finished)", FirstLine(bob));
    EXPECT_EQ("ok 1=\"&Open\" 2=\"&Copy\" 3=\"&Save...\" 4=\"&Remove\"", bob.Command("menu-entries 0"));

    // Bob's copy, through Save... and through Open, holds the same bytes.
    const std::wstring saved = folder.Path() + L"\\saved.txt";
    ASSERT_EQ("ok &Save...", bob.Command("save 0 " + Quoted(saved)));
    EXPECT_TRUE(SameBytes(sent, saved));
    ASSERT_EQ("ok", bob.Command("open 0"));
    const std::vector<std::string> opened = log.WaitForLines(1);
    ASSERT_EQ(1u, opened.size());
    const std::wstring received = PathFromLog(opened[0]);
    EXPECT_NE(sent, received);
    EXPECT_TRUE(SameBytes(sent, received));

    // Removing the items deletes Bob's received file, never Alice's own.
    ASSERT_EQ("ok", bob.Command("remove 0"));
    ASSERT_EQ("ok", alice.Command("remove 0"));
    EXPECT_EQ(-1, FileSize(received));
    EXPECT_EQ(3 * 1024 * 1024 + 17, FileSize(sent));
    EXPECT_EQ(0, alice.Quit());
    EXPECT_EQ(0, bob.Quit());
}

// Each way of ending a transfer early, on either side, once it has started:
// the other side ends in an error within seconds, crashing nothing, and a
// receiver left with a partial file can still save it.
TEST(TwoHostsFile, CancelRemoveAllOrDetachOnEitherSideEndsTheOtherInAnError) {
    CTestFolder folder(L"twohostcancel");
    ASSERT_FALSE(folder.Path().empty());
    // Long enough to be caught moving (a transfer runs at about 100 MB/s
    // here); sparse, so that it takes no room.
    const std::wstring sent = folder.Path() + L"\\big.bin";
    constexpr long long kSize = 3LL * 1000 * 1000 * 1000;
    ASSERT_TRUE(WriteSparseFile(sent, kSize));
    const struct {
        const char* what;
        bool byAlice;
        const char* command;  // nullptr: the host detaches (quit)
    } cases[] = {
        {"Alice cancels", true, "menu 0 Cancel"},
        {"Bob cancels", false, "menu 0 Cancel"},
        {"Alice removes all", true, "menu panel \"Remove All\""},
        {"Bob removes all", false, "menu panel \"Remove All\""},
        {"Alice detaches", true, nullptr},
        {"Bob detaches", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTwoHosts hosts;
        ASSERT_TRUE(hosts.Start());
        CHostProcess& alice = hosts.m_alice;
        CHostProcess& bob = hosts.m_bob;
        ASSERT_TRUE(hosts.AliceSharesWithBob(sent));
        // The bytes are moving once Bob's entry counts them. The hosts
        // still take their script's lines while they stream in (socket
        // notices never pile up ahead of them), however soon the tunnel
        // opened.
        ASSERT_EQ("ok", bob.Command("wait-item \"File: big.bin\" 30", kWaitTime)) << FirstLine(bob);
        ASSERT_EQ("ok", bob.Command("wait-status 0 \"% recvd\" 30", kWaitTime)) << FirstLine(bob);

        CHostProcess& actor = c.byAlice ? alice : bob;
        CHostProcess& other = c.byAlice ? bob : alice;
        if (c.command) {
            EXPECT_EQ(0u, actor.Command(c.command, kWaitTime).find("ok "));
            EXPECT_EQ(0u, FirstLine(actor).find("Drop or paste")) << FirstLine(actor);  // only the hint is left
        } else {
            EXPECT_EQ(0, actor.Quit());
        }
        EXPECT_EQ("ok", other.Command("wait-status 0 " + QuoteScriptWord(" (error)") + " 60", kWaitTime))
            << FirstLine(other);
        if (!c.byAlice) continue;
        // Bob keeps the partial file until his item goes.
        EXPECT_EQ("ok 1=\"&Open\" 2=\"&Copy\" 3=\"&Save...\" 4=\"&Remove\"", bob.Command("menu-entries 0"));
        EXPECT_NE(std::string::npos, FirstLine(bob).find(" (error)"));
        const std::wstring partial = folder.Path() + L"\\partial.bin";
        ASSERT_EQ("ok &Save...", bob.Command("save 0 " + Quoted(partial), kWaitTime));
        EXPECT_LE(0, FileSize(partial));
        EXPECT_GT(kSize, FileSize(partial));
        DeleteFileW(partial.c_str());
    }
}
