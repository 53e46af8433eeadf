// XMPP addresses: which texts are addresses, and that a valid one prints
// back exactly as it was given.
#include "p2p/xmpp/jid.h"

#include <gtest/gtest.h>

#include <string>

using p2p::Jid;

TEST(Jid, ValidAddressesPrintBackUnchanged) {
    const struct {
        std::string text, node, domain, resource;
    } cases[] = {
        {"example.com", "", "example.com", ""},
        {"user@example.com", "user", "example.com", ""},
        {"user@example.com/home", "user", "example.com", "home"},
        {"example.com/home", "", "example.com", "home"},
        {"user@example.com/a/b@c d", "user", "example.com", "a/b@c d"},  // the resource takes everything after "/"
        {"User@Example.COM/Res", "User", "Example.COM", "Res"},          // no case folding
        {"user@example.com.", "user", "example.com.", ""},               // no trailing-dot removal
        {"user@[::1]", "user", "[::1]", ""},
        {"user@[2001:db8::ffff:192.0.2.1]/r", "user", "[2001:db8::ffff:192.0.2.1]", "r"},
        {"user@192.0.2.1", "user", "192.0.2.1", ""},
        {"first.last+tag-x_y@my-host_1.example", "first.last+tag-x_y", "my-host_1.example", ""},
        {"caf\xC3\xA9@example.com", "caf\xC3\xA9", "example.com", ""},
        {"\xE7\x94\xA8\xE6\x88\xB7@\xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD/\xF0\x9F\x98\x80",
         "\xE7\x94\xA8\xE6\x88\xB7", "\xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD", "\xF0\x9F\x98\x80"},
        {std::string(1023, 'n') + "@" + std::string(1023, 'd') + "/" + std::string(1023, 'r'), std::string(1023, 'n'),
         std::string(1023, 'd'), std::string(1023, 'r')},
    };
    for (const auto& c : cases) {
        Jid jid(c.text);
        ASSERT_TRUE(jid.IsValid()) << c.text;
        EXPECT_EQ(c.node, jid.Node()) << c.text;
        EXPECT_EQ(c.domain, jid.Domain()) << c.text;
        EXPECT_EQ(c.resource, jid.Resource()) << c.text;
        EXPECT_EQ(c.text, jid.Str());
        EXPECT_EQ(jid, Jid(c.node, c.domain, c.resource)) << c.text;
        EXPECT_EQ(c.resource.empty(), jid.IsBare()) << c.text;
    }
}

TEST(Jid, InvalidTextsGiveTheEmptyAddress) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"empty node", "@example.com"},
        {"empty domain", "user@"},
        {"empty domain before a resource", "user@/home"},
        {"only a resource", "/home"},
        {"empty resource", "user@example.com/"},
        {"empty resource, no node", "example.com/"},
        {"space in the node", "us er@example.com"},
        {"tab in the node", "us\ter@example.com"},
        {"no-break space in the node", "us\xC2\xA0" "er@example.com"},
        {"quote in the node", "a\"b@example.com"},
        {"ampersand in the node", "a&b@example.com"},
        {"apostrophe in the node", "a'b@example.com"},
        {"colon in the node", "a:b@example.com"},
        {"less-than in the node", "a<b@example.com"},
        {"greater-than in the node", "a>b@example.com"},
        {"control in the node", "a\x01" "b@example.com"},
        {"DEL in the node", "a\x7F" "b@example.com"},
        {"second @", "a@b@example.com"},
        {"space in the domain", "user@exa mple.com"},
        {"port in the domain", "user@example.com:5222"},
        {"empty label", "user@example..com"},
        {"leading dot", "user@.example.com"},
        {"only a dot", "user@."},
        {"bracket not closed", "user@[::1"},
        {"not an IPv6 literal", "user@[example]"},
        {"empty brackets", "user@[]"},
        {"control in the resource", "user@example.com/a\nb"},
        {"NUL in the resource", std::string("user@example.com/a\0b", 20)},
        {"invalid UTF-8 in the node", "\xC3@example.com"},
        {"overlong UTF-8 in the resource", "user@example.com/\xC0\xAF"},
        {"surrogate in the domain", "user@\xED\xA0\x80.com"},
        {"node too long", std::string(1024, 'n') + "@example.com"},
        {"domain too long", "user@" + std::string(1024, 'd')},
        {"resource too long", "user@example.com/" + std::string(1024, 'r')},
    };
    for (const auto& c : cases) {
        Jid jid(c.text);
        EXPECT_FALSE(jid.IsValid()) << c.what;
        EXPECT_FALSE(jid.IsBare()) << c.what;
        EXPECT_EQ("", jid.Str()) << c.what;
        EXPECT_EQ(Jid(), jid) << c.what;
    }
    EXPECT_FALSE(Jid("a b", "example.com", "").IsValid());
    EXPECT_FALSE(Jid("", "", "home").IsValid());
}

TEST(Jid, BareJidAndComparison) {
    Jid full("user@example.com/home");
    EXPECT_EQ(Jid("user@example.com"), full.BareJid());
    EXPECT_EQ("user@example.com", full.BareJid().Str());
    EXPECT_TRUE(full.BareJid().IsBare());
    EXPECT_FALSE(Jid().BareJid().IsValid());

    EXPECT_NE(Jid("User@example.com"), Jid("user@example.com"));  // byte for byte, as friends are matched
    EXPECT_NE(Jid("user@example.com/Home"), full);
    EXPECT_NE(full.BareJid(), full);
    EXPECT_TRUE(Jid("b@a.com") < Jid("a@b.com"));  // domain first
    EXPECT_TRUE(Jid("a@b.com") < Jid("b@b.com"));
    EXPECT_TRUE(Jid("a@b.com") < Jid("a@b.com/r"));
    EXPECT_FALSE(full < full);
}
