// The description names: "text" and "url" in the program's namespace,
// "file" and "image" and every attribute in none.
#include "items/descriptionnames.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DescriptionNames, NamespacesAndLocalNames) {
    const struct {
        const p2p::QName& name;
        const char* ns;
        const char* local;
    } cases[] = {
        {QN_FILE, "", "file"},       {QN_TITLE, "", "title"},         {QN_FILE_SIZE, "", "size"},
        {QN_IMAGE, "", "image"},     {QN_WIDTH, "", "width"},         {QN_HEIGHT, "", "height"},
        {QN_IMAGE_SIZE, "", "size"}, {QN_TEXT, NS_DROMLET, "text"},   {QN_URL, NS_DROMLET, "url"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ns, c.name.Namespace()) << c.local;
        EXPECT_EQ(c.local, c.name.LocalPart());
    }
    EXPECT_EQ(QN_FILE_SIZE, QN_IMAGE_SIZE);  // two constants, one name
    EXPECT_NE(p2p::QName("", "text"), QN_TEXT);
}

TEST(DescriptionNames, TheNamespaceIsAnAbsoluteUri) {
    // RFC 3986: a scheme, a colon, something after it.
    const char* colon = std::strchr(NS_DROMLET, ':');
    ASSERT_NE(nullptr, colon);
    EXPECT_GT(colon - NS_DROMLET, 0);
    EXPECT_NE('\0', colon[1]);
    EXPECT_STREQ("urn:dromlet:item", NS_DROMLET);  // both peers must agree on it
}
