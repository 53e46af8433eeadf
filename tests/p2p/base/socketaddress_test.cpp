#include "p2p/base/socketaddress.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <set>

using namespace p2p;

namespace {

struct ParseCase {
    const char* text;
    bool ok;
    uint32_t ip;
    const char* hostname;
    int port;
    const char* printed;
};

const ParseCase kParseCases[] = {
    {"1.2.3.4:5", true, 0x01020304, "", 5, "1.2.3.4:5"},
    {"0.0.0.0:0", true, 0, "", 0, "0.0.0.0:0"},
    {"255.255.255.255:65535", true, 0xFFFFFFFF, "", 65535, "255.255.255.255:65535"},
    {"127.0.0.1:19302", true, 0x7F000001, "", 19302, "127.0.0.1:19302"},
    {"stun.example.org:3478", true, 0, "stun.example.org", 3478, "stun.example.org:3478"},
    {"Host-1:80", true, 0, "Host-1", 80, "Host-1:80"},
    {"1.2.3.4:00080", true, 0x01020304, "", 80, "1.2.3.4:80"},
    // Bad input: nothing is taken.
    {"", false, 0, "", 0, nullptr},
    {"1.2.3.4", false, 0, "", 0, nullptr},          // no port
    {"1.2.3.4:", false, 0, "", 0, nullptr},         // empty port
    {"1.2.3.4:65536", false, 0, "", 0, nullptr},    // port too big
    {"1.2.3.4:123456", false, 0, "", 0, nullptr},
    {"1.2.3.4:-1", false, 0, "", 0, nullptr},
    {"1.2.3.4:8x", false, 0, "", 0, nullptr},
    {"1.2.3.4: 80", false, 0, "", 0, nullptr},
    {":80", false, 0, "", 0, nullptr},              // no address
    {"256.1.1.1:80", false, 0, "", 0, nullptr},
    {"1.2.3:80", false, 0, "", 0, nullptr},         // three parts
    {"1.2.3.4.5:80", false, 0, "", 0, nullptr},
    {"01.2.3.4:80", false, 0, "", 0, nullptr},      // octal-looking part
    {"1..3.4:80", false, 0, "", 0, nullptr},
    {"1.2.3.4 :80", false, 0, "", 0, nullptr},
    {"[::1]:80", false, 0, "", 0, nullptr},         // IPv6 is not ours
    {"bad_name:80", false, 0, "", 0, nullptr},
    {"-lead.example:80", false, 0, "", 0, nullptr},
    {"a..b:80", false, 0, "", 0, nullptr},
    {"a b:80", false, 0, "", 0, nullptr},
};

}  // namespace

TEST(SocketAddress, ParseAndPrintTable) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.text);
        SocketAddress address(0x0A000001, 99);  // must stay as it is on failure
        ASSERT_EQ(c.ok, address.FromString(c.text));
        if (!c.ok) {
            EXPECT_EQ("10.0.0.1:99", address.ToString());
            continue;
        }
        EXPECT_EQ(c.ip, address.ip());
        EXPECT_EQ(c.hostname, address.hostname());
        EXPECT_EQ(c.port, address.port());
        EXPECT_EQ(c.printed, address.ToString());
        SocketAddress again;
        ASSERT_TRUE(again.FromString(address.ToString()));
        EXPECT_EQ(address, again);
    }
}

TEST(SocketAddress, ConstructorsAndPredicates) {
    SocketAddress empty;
    EXPECT_TRUE(empty.IsNil());
    EXPECT_TRUE(empty.IsAny());
    EXPECT_EQ("0.0.0.0:0", empty.ToString());

    SocketAddress numeric("192.168.1.20", 19302);
    EXPECT_EQ(0xC0A80114u, numeric.ip());
    EXPECT_TRUE(numeric.hostname().empty());
    EXPECT_TRUE(numeric.IsPrivateIP());
    EXPECT_FALSE(numeric.IsLoopbackIP());

    SocketAddress named("example.org", 80);
    EXPECT_TRUE(named.IsUnresolved());
    EXPECT_FALSE(named.IsAny());

    EXPECT_TRUE(SocketAddress(0x7F000001, 1).IsLoopbackIP());
    EXPECT_TRUE(SocketAddress(0x7F123456, 1).IsLoopbackIP());
    EXPECT_FALSE(SocketAddress(0x80000001, 1).IsLoopbackIP());
    EXPECT_TRUE(SocketAddress(0xAC1F0001, 1).IsPrivateIP());   // 172.31.0.1
    EXPECT_FALSE(SocketAddress(0xAC200001, 1).IsPrivateIP());  // 172.32.0.1
    EXPECT_FALSE(SocketAddress(0x08080808, 1).IsPrivateIP());

    SocketAddress port(0x01020304, 70000);
    EXPECT_EQ(0, port.port());
    EXPECT_FALSE(port.SetPortNumber(-1));
    EXPECT_TRUE(port.SetPortNumber(443));
    EXPECT_EQ(443, port.port());
    EXPECT_FALSE(port.SetIP(std::string("bad name")));
    EXPECT_EQ(0x01020304u, port.ip());
}

TEST(SocketAddress, ComparisonAndOrdering) {
    SocketAddress a(0x01020304, 5), b("1.2.3.4", 5);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, SocketAddress(0x01020304, 6));
    EXPECT_NE(a, SocketAddress(0x01020305, 5));
    EXPECT_EQ(SocketAddress("Example.ORG", 1), SocketAddress("example.org", 1));
    EXPECT_NE(SocketAddress("a.example", 1), SocketAddress("b.example", 1));
    EXPECT_TRUE(a.EqualIPs(SocketAddress(0x01020304, 9)));

    std::set<SocketAddress> set{a, b, SocketAddress(0x01020304, 4), SocketAddress("x.example", 5),
                                SocketAddress("X.example", 5)};
    EXPECT_EQ(3u, set.size());
}

TEST(SocketAddress, SockAddrRoundTrip) {
    SocketAddress address(0xC0000201, 3478);
    sockaddr_in saddr;
    address.ToSockAddr(&saddr);
    EXPECT_EQ(AF_INET, saddr.sin_family);
    EXPECT_EQ(htons(3478), saddr.sin_port);
    EXPECT_EQ(htonl(0xC0000201), saddr.sin_addr.s_addr);

    SocketAddress back;
    ASSERT_TRUE(back.FromSockAddr(saddr));
    EXPECT_EQ(address, back);

    SocketAddress("ignored.example", 7).ToSockAddr(&saddr);
    EXPECT_EQ(htonl(INADDR_ANY), saddr.sin_addr.s_addr);

    saddr.sin_family = AF_INET6;
    EXPECT_FALSE(back.FromSockAddr(saddr));
    EXPECT_EQ(address, back);
}

TEST(SocketAddress, ResolveLocalhost) {
    SocketAddress address("localhost", 80);
    int error = -1;
    ASSERT_TRUE(address.ResolveIP(false, &error)) << error;
    EXPECT_TRUE(address.IsLoopbackIP());
    EXPECT_EQ("localhost", address.hostname());
    EXPECT_EQ(address.IPAsString() + ":80", address.ToString());

    // Nothing to look up: a numeric address answers true at once.
    SocketAddress numeric(0x01020304, 1);
    EXPECT_TRUE(numeric.ResolveIP());
    EXPECT_EQ(0x01020304u, numeric.ip());
}

TEST(SocketAddress, ResolveFailureKeepsTheAddressUnresolved) {
    // .invalid never resolves (RFC 2606).
    SocketAddress address("no-such-host.invalid", 80);
    int error = 0;
    EXPECT_FALSE(address.ResolveIP(false, &error));
    EXPECT_NE(0, error);
    EXPECT_TRUE(address.IsUnresolved());
}
