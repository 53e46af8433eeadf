// Parsing: what ForStr builds, and that anything but one well-formed
// element is answered NULL without harm.
#include "p2p/xml/xmlelement.h"

#include <gtest/gtest.h>

#include <string>

using p2p::QName;
using p2p::XmlElement;

namespace {

std::string Nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
}

// The classic entity-expansion bomb: ten levels of tenfold references,
// 10^9 copies of "lol" if anything expanded it.
std::string EntityBomb() {
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        text += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) text += "&lol" + std::to_string(level - 1) + ";";
        text += "\">";
    }
    return text + "]><lolz>&lol9;</lolz>";
}

}  // namespace

TEST(XmlParse, BuildsTheTree) {
    std::unique_ptr<XmlElement> root = XmlElement::ForStr(
        "<?xml version='1.0'?>\n<s:msg xmlns:s='urn:example:s' xmlns='urn:example:d' b='2' a='1' s:c='3'>"
        "one<item>x</item>&amp;&lt;&gt;&quot;&apos;&#65;&#x42;<![CDATA[<raw>&amp;]]><item/></s:msg>\n");
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(QName("urn:example:s", "msg"), root->Name());
    ASSERT_EQ(3u, root->Attrs().size());  // document order, not sorted
    EXPECT_EQ(QName("", "b"), root->Attrs()[0].name);
    EXPECT_EQ(QName("", "a"), root->Attrs()[1].name);
    EXPECT_EQ(QName("urn:example:s", "c"), root->Attrs()[2].name);
    EXPECT_EQ("one&<>\"'AB<raw>&amp;", root->BodyText());

    const QName item("urn:example:d", "item");
    XmlElement* first = root->FirstNamed(item);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("x", first->BodyText());
    XmlElement* second = first->NextNamed(item);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(nullptr, second->FirstChild());
    EXPECT_EQ(nullptr, second->NextChild());
}

TEST(XmlParse, LiteralLineEndsArriveAsLf) {
    std::unique_ptr<XmlElement> root = XmlElement::ForStr("<t v='a\r\nb\tc'>a\r\nb\rc</t>");
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("a\nb\nc", root->BodyText());
    EXPECT_EQ("a b c", root->Attr(QName("", "v")));  // CR LF becomes LF, then each becomes a space
}

TEST(XmlParse, RefusesAnythingButOneWellFormedElement) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"only white space", " \n"},
        {"plain words", "hello friend"},
        {"only a declaration", "<?xml version='1.0'?>"},
        {"unclosed", "<a><b></b>"},
        {"unclosed tag", "<a"},
        {"mismatched end", "<a></b>"},
        {"two roots", "<a/><b/>"},
        {"trailing garbage", "<a/>junk"},
        {"text before the root", "x<a/>"},
        {"unbound prefix", "<p:a/>"},
        {"duplicate attribute", "<a x='1' x='2'/>"},
        {"duplicate attribute through two prefixes", "<a xmlns:p='urn:u' xmlns:q='urn:u' p:x='1' q:x='2'/>"},
        {"undefined entity", "<a>&nbsp;</a>"},
        {"character reference to NUL", "<a>&#0;</a>"},
        {"character reference to a surrogate", "<a>&#xD800;</a>"},
        {"NUL byte", std::string("<a>x\0y</a>", 10)},
        {"control byte", "<a>\x01</a>"},
        {"invalid UTF-8: lone lead byte", "<a>\xC3</a>"},
        {"invalid UTF-8: byte FF", "<a>\xFF</a>"},
        {"invalid UTF-8: overlong", "<a>\xC0\xAF</a>"},
        {"invalid UTF-8: surrogate", "<a>\xED\xA0\x80</a>"},
        {"invalid UTF-8: past U+10FFFF", "<a>\xF4\x90\x80\x80</a>"},
        {"invalid UTF-8 in an attribute", "<a v='\xE4\xB8'/>"},
        {"Latin-1 under a declaration that claims it", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>"},
        {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10)},
        {"DOCTYPE", "<!DOCTYPE a><a/>"},
        {"DOCTYPE with an internal entity", "<!DOCTYPE a [<!ENTITY e 'text'>]><a>&e;</a>"},
        {"DOCTYPE with an external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>"},
        {"external DTD", "<!DOCTYPE a SYSTEM 'http://example.com/a.dtd'><a/>"},
        {"entity-expansion bomb", EntityBomb()},
        {"comment inside", "<a><!-- note --></a>"},
        {"comment before the root", "<!-- note --><a/>"},
        {"comment after the root", "<a/><!-- note -->"},
        {"processing instruction", "<a><?app data?></a>"},
        {"processing instruction before the root", "<?app data?><a/>"},
        {"nesting one level too deep", Nested(XmlElement::kMaxParseDepth + 1)},
        {"nesting far too deep", Nested(200000)},
        {"10 MB text, unclosed", "<a>" + std::string(10 << 20, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(nullptr, XmlElement::ForStr(c.text)) << c.what;
}

TEST(XmlParse, AcceptsTheLimits) {
    std::unique_ptr<XmlElement> deep = XmlElement::ForStr(Nested(XmlElement::kMaxParseDepth));
    ASSERT_NE(nullptr, deep);
    int depth = 0;
    for (const XmlElement* e = deep.get(); e; e = e->FirstElement()) ++depth;
    EXPECT_EQ(XmlElement::kMaxParseDepth, depth);

    // A 10 MB text, with markup characters in it, parses; it reaches
    // expat in several chunks.
    std::string body(10 << 20, 'x');
    for (size_t i = 0; i < body.size(); i += 4096) body[i] = '\n';
    std::string text = "<t>" + body + "&amp;</t>";
    std::unique_ptr<XmlElement> big = XmlElement::ForStr(text);
    ASSERT_NE(nullptr, big);
    EXPECT_EQ(body + "&", big->BodyText());
    EXPECT_EQ(text, big->Str());

    // Many siblings: building and freeing them costs no stack per sibling.
    std::string wide = "<list>";
    for (int i = 0; i < 300000; ++i) wide += "<i/>";
    wide += "</list>";
    std::unique_ptr<XmlElement> list = XmlElement::ForStr(wide);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(wide, list->Str());
    list.reset();
}
