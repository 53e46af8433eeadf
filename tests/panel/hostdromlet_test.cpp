// Dromlet.dll in the host program, as a person runs it: sidebar.exe without
// --clsid loads it by its CLSID from the prefix's registration, and its
// script channel shows the panel Dromlet set up.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "classlib/utf8conversion.h"
#include "tests/host/program/hostprocess.h"

namespace {

// The two numbers after "ok ", or false.
bool TwoNumbers(const std::string& answer, int& a, int& b) {
    return sscanf(answer.c_str(), "ok %d %d", &a, &b) == 2;
}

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
