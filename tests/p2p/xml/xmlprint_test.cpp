// Printing: exactly the namespace declarations needed, escaping that a
// parse undoes, and round trips through ForStr.
#include "p2p/xml/xmlelement.h"
#include "p2p/xmpp/constants.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using p2p::QName;
using p2p::XmlElement;

namespace {

const char NS_A[] = "urn:example:a";
const char NS_B[] = "urn:example:b";

// Str, parse, Str again: the text must come back byte for byte.
std::string RoundTrip(const XmlElement& element) {
    const std::string text = element.Str();
    std::unique_ptr<XmlElement> parsed = XmlElement::ForStr(text);
    if (!parsed) return "(does not parse) " + text;
    return parsed->Str();
}

}  // namespace

TEST(XmlPrint, AcknowledgementStanzaKeepsAttributeOrder) {
    XmlElement iq(p2p::QN_IQ);
    iq.SetAttr(p2p::QN_TYPE, p2p::STR_RESULT);
    iq.SetAttr(p2p::QN_TO, "friend@example.com/home");
    iq.SetAttr(p2p::QN_ID, "");
    EXPECT_EQ("<iq xmlns=\"jabber:client\" type=\"result\" to=\"friend@example.com/home\" id=\"\"/>", iq.Str());
}

TEST(XmlPrint, DeclaresEachNamespaceOnce) {
    const struct {
        const char* what;
        std::function<std::unique_ptr<XmlElement>()> build;
        const char* text;
    } cases[] = {
        {"no namespace anywhere",
         [] {
             auto e = std::make_unique<XmlElement>(QName("", "file"));
             e->SetAttr(QName("", "title"), "a.txt");
             return e;
         },
         "<file title=\"a.txt\"/>"},
        {"child in the parent's namespace",
         [] {
             auto e = std::make_unique<XmlElement>(QName(NS_A, "root"));
             e->AddElement(QName(NS_A, "child"))->AddElement(QName(NS_A, "grandchild"));
             return e;
         },
         "<root xmlns=\"urn:example:a\"><child><grandchild/></child></root>"},
        {"child in another namespace, then back",
         [] {
             auto e = std::make_unique<XmlElement>(QName(NS_A, "root"));
             e->AddElement(QName(NS_B, "child"))->AddElement(QName(NS_A, "back"));
             e->AddElement(QName(NS_A, "sibling"));
             return e;
         },
         "<root xmlns=\"urn:example:a\"><child xmlns=\"urn:example:b\"><back xmlns=\"urn:example:a\"/></child>"
         "<sibling/></root>"},
        {"child in no namespace under a default namespace",
         [] {
             auto e = std::make_unique<XmlElement>(QName(NS_A, "root"));
             e->AddElement(QName("", "plain"))->AddElement(QName("", "plainer"));
             return e;
         },
         "<root xmlns=\"urn:example:a\"><plain xmlns=\"\"><plainer/></plain></root>"},
        {"attributes in namespaces get prefixes, inherited by children",
         [] {
             auto e = std::make_unique<XmlElement>(QName(NS_A, "root"));
             e->SetAttr(QName("", "plain"), "1");
             e->SetAttr(QName(NS_B, "x"), "2");
             e->SetAttr(QName(NS_A, "own"), "3");  // even the element's own namespace needs one
             XmlElement* child = e->AddElement(QName(NS_A, "child"));
             child->SetAttr(QName(NS_B, "y"), "4");
             child->SetAttr(QName("urn:example:c", "z"), "5");
             e->AddElement(QName(NS_A, "sibling"))->SetAttr(QName("urn:example:c", "z"), "6");
             return e;
         },
         "<root xmlns=\"urn:example:a\" xmlns:ns1=\"urn:example:b\" xmlns:ns2=\"urn:example:a\" plain=\"1\" "
         "ns1:x=\"2\" ns2:own=\"3\"><child xmlns:ns3=\"urn:example:c\" ns1:y=\"4\" ns3:z=\"5\"/>"
         "<sibling xmlns:ns3=\"urn:example:c\" ns3:z=\"6\"/></root>"},
        {"the xml prefix is never declared",
         [] {
             auto e = std::make_unique<XmlElement>(QName(NS_A, "body"));
             e->SetAttr(QName("http://www.w3.org/XML/1998/namespace", "lang"), "fr");
             return e;
         },
         "<body xmlns=\"urn:example:a\" xml:lang=\"fr\"/>"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<XmlElement> element = c.build();
        EXPECT_EQ(c.text, element->Str()) << c.what;
        EXPECT_EQ(c.text, RoundTrip(*element)) << c.what;
    }
}

TEST(XmlPrint, ParsedNamesAreTheSameWhateverThePrefixes) {
    std::unique_ptr<XmlElement> parsed = XmlElement::ForStr(
        "<a:root xmlns:a='urn:example:a' xmlns:b='urn:example:b' b:x='1'><child xmlns='urn:example:b'/></a:root>");
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(QName(NS_A, "root"), parsed->Name());
    EXPECT_EQ("1", parsed->Attr(QName(NS_B, "x")));
    ASSERT_NE(nullptr, parsed->FirstNamed(QName(NS_B, "child")));
    EXPECT_EQ("<root xmlns=\"urn:example:a\" xmlns:ns1=\"urn:example:b\" ns1:x=\"1\"><child xmlns=\"urn:example:b\"/></root>",
              parsed->Str());
}

TEST(XmlPrint, EscapesMarkupAndKeepsLineEnds) {
    const std::string tricky = "a<b>&\"c' ]]> \r\nd\te\nf";
    XmlElement element(QName(NS_A, "text"));
    element.SetAttr(QName("", "v"), tricky);
    element.AddText(tricky);
    EXPECT_EQ("<text xmlns=\"urn:example:a\" v=\"a&lt;b&gt;&amp;&quot;c' ]]&gt; &#13;&#10;d&#9;e&#10;f\">"
              "a&lt;b&gt;&amp;&quot;c' ]]&gt; \r\nd\te\nf</text>",
              element.Str());

    std::unique_ptr<XmlElement> parsed = XmlElement::ForStr(element.Str());
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(tricky, parsed->Attr(QName("", "v")));  // CR LF, TAB and LF survive
    // In text a CR LF reaches the reader as LF, as every XML parser hands it.
    EXPECT_EQ("a<b>&\"c' ]]> \nd\te\nf", parsed->BodyText());
}

TEST(XmlPrint, CarriesUtf8Unchanged) {
    // e acute, a CJK character, an emoji outside the BMP, the last code point.
    const std::string text = "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF";
    XmlElement element(QName(NS_A, "caf\xC3\xA9"));
    element.SetAttr(QName("urn:example:\xE4\xB8\xAD", "t\xC3\xAEtle"), text);
    element.AddText(text);
    std::unique_ptr<XmlElement> parsed = XmlElement::ForStr(element.Str());
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(element.Name(), parsed->Name());
    EXPECT_EQ(text, parsed->Attr(QName("urn:example:\xE4\xB8\xAD", "t\xC3\xAEtle")));
    EXPECT_EQ(text, parsed->BodyText());
    EXPECT_EQ(element.Str(), parsed->Str());
}

TEST(XmlPrint, ReplacesWhatXmlCannotCarry) {
    const struct {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"control character", std::string("a\x01") + "b\x1F" + std::string(1, '\0') + "c",
         "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c"},
        {"lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"truncated sequence at the end", "a\xE4\xB8", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"DEL and U+FFFD itself are fine", "\x7F\xEF\xBF\xBD", "\x7F\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        XmlElement element(QName("", "t"));
        element.AddText(c.in);
        element.SetAttr(QName("", "v"), c.in);
        std::unique_ptr<XmlElement> parsed = XmlElement::ForStr(element.Str());
        ASSERT_NE(nullptr, parsed) << c.what;
        EXPECT_EQ(c.out, parsed->BodyText()) << c.what;
        EXPECT_EQ(c.out, parsed->Attr(QName("", "v"))) << c.what;
    }
}

TEST(XmlPrint, CopyPrintsLikeTheOriginal) {
    std::unique_ptr<XmlElement> parsed = XmlElement::ForStr(
        "<iq xmlns='jabber:client' type='set' to='a@b'><session xmlns='urn:example:s' xmlns:p='urn:example:p' "
        "p:id='7'>text<x/>more</session></iq>");
    ASSERT_NE(nullptr, parsed);
    XmlElement copy(*parsed);
    copy.SetAttr(p2p::QN_FROM, "friend@example.com");  // what the engine does with its copy
    EXPECT_EQ("<iq xmlns=\"jabber:client\" type=\"set\" to=\"a@b\" from=\"friend@example.com\">"
              "<session xmlns=\"urn:example:s\" xmlns:ns1=\"urn:example:p\" ns1:id=\"7\">text<x/>more</session></iq>",
              copy.Str());
    EXPECT_FALSE(parsed->HasAttr(p2p::QN_FROM));
}
