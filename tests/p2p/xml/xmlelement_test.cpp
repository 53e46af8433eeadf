// The element model: attributes in order, mixed children, walks, copies.
#include "p2p/xml/xmlelement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using p2p::QName;
using p2p::XmlChild;
using p2p::XmlElement;

namespace {

const QName QN_ROOT("urn:example:a", "root");
const QName QN_ITEM("urn:example:a", "item");
const QName QN_OTHER("urn:example:b", "item");  // same local name, other namespace
const QName QN_X("", "x");
const QName QN_Y("", "y");
const QName QN_Z("urn:example:b", "z");

std::vector<std::string> AttrNames(const XmlElement& element) {
    std::vector<std::string> names;
    for (const auto& attr : element.Attrs()) names.push_back(attr.name.Merged() + "=" + attr.value);
    return names;
}

}  // namespace

TEST(QName, ComparesNamespaceAndLocalName) {
    EXPECT_EQ(QName("urn:a", "x"), QName("urn:a", "x"));
    EXPECT_NE(QName("urn:a", "x"), QName("urn:b", "x"));
    EXPECT_NE(QName("urn:a", "x"), QName("urn:a", "X"));
    EXPECT_NE(QName("", "x"), QName("urn:a", "x"));
    EXPECT_LT(QName("urn:a", "z"), QName("urn:b", "a"));  // namespace first
    EXPECT_LT(QName("urn:a", "a"), QName("urn:a", "b"));
    EXPECT_FALSE(QName("urn:a", "a") < QName("urn:a", "a"));
    EXPECT_EQ("{urn:a}x", QName("urn:a", "x").Merged());
    EXPECT_EQ("x", QName("", "x").Merged());
}

TEST(XmlElement, AttributesKeepTheirOrder) {
    XmlElement element(QN_ROOT);
    EXPECT_FALSE(element.HasAttr(QN_X));
    EXPECT_EQ("", element.Attr(QN_X));

    element.SetAttr(QN_Y, "1");
    element.SetAttr(QN_Z, "2");
    element.SetAttr(QN_X, "3");
    EXPECT_EQ((std::vector<std::string>{"y=1", "{urn:example:b}z=2", "x=3"}), AttrNames(element));

    element.SetAttr(QN_Y, "replaced");  // stays first
    element.SetAttr(QN_X, "");          // present with an empty value
    EXPECT_EQ((std::vector<std::string>{"y=replaced", "{urn:example:b}z=2", "x="}), AttrNames(element));
    EXPECT_TRUE(element.HasAttr(QN_X));
    EXPECT_FALSE(element.HasAttr(QName("urn:example:b", "x")));  // namespace counts

    element.ClearAttr(QN_Z);
    element.ClearAttr(QName("", "absent"));
    EXPECT_EQ((std::vector<std::string>{"y=replaced", "x="}), AttrNames(element));
    element.SetAttr(QN_Z, "again");  // a cleared attribute comes back last
    EXPECT_EQ((std::vector<std::string>{"y=replaced", "x=", "{urn:example:b}z=again"}), AttrNames(element));
}

TEST(XmlElement, ChildrenMixTextAndElements) {
    XmlElement root(QN_ROOT);
    EXPECT_EQ(nullptr, root.FirstChild());
    EXPECT_EQ("", root.BodyText());

    root.AddText("one ");
    root.AddText("two");  // joins the text run before it
    XmlElement* first = root.AddElement(QN_ITEM);
    first->AddText("inside");  // not body text of root
    root.AddText("");          // adds nothing
    XmlElement* other = root.AddElement(std::make_unique<XmlElement>(QN_OTHER));
    root.AddText(" three");
    XmlElement* second = root.AddElement(QN_ITEM);

    std::vector<std::string> kinds;
    for (const XmlChild* child = root.FirstChild(); child; child = child->NextChild()) {
        EXPECT_EQ(&root, child->Parent());
        kinds.push_back(child->IsText() ? "text:" + child->AsText()->Text() : child->AsElement()->Name().Merged());
    }
    EXPECT_EQ((std::vector<std::string>{"text:one two", "{urn:example:a}item", "{urn:example:b}item", "text: three",
                                        "{urn:example:a}item"}),
              kinds);
    EXPECT_EQ(second, root.LastChild());
    EXPECT_EQ("one two three", root.BodyText());
    EXPECT_EQ("inside", first->BodyText());

    EXPECT_EQ(first, root.FirstElement());
    EXPECT_EQ(other, first->NextElement());
    EXPECT_EQ(second, other->NextElement());
    EXPECT_EQ(nullptr, second->NextElement());

    EXPECT_EQ(first, root.FirstNamed(QN_ITEM));
    EXPECT_EQ(second, first->NextNamed(QN_ITEM));  // passes over the other namespace's item
    EXPECT_EQ(nullptr, second->NextNamed(QN_ITEM));
    EXPECT_EQ(other, root.FirstNamed(QN_OTHER));
    EXPECT_EQ(nullptr, root.FirstNamed(QName("", "item")));
}

TEST(XmlElement, RemovedChildrenChangeOwner) {
    XmlElement root(QN_ROOT);
    XmlElement* a = root.AddElement(QN_ITEM);
    root.AddText("t");
    XmlElement* b = root.AddElement(QN_OTHER);

    std::unique_ptr<XmlChild> removed = root.RemoveChild(b);
    ASSERT_EQ(b, removed.get());
    EXPECT_EQ(nullptr, b->Parent());
    EXPECT_EQ("t", root.LastChild()->AsText()->Text());
    EXPECT_EQ(nullptr, root.RemoveChild(b));  // no longer a child

    // A removed child can be added elsewhere.
    XmlElement elsewhere(QN_ROOT);
    std::unique_ptr<XmlElement> moved(static_cast<XmlElement*>(removed.release()));
    EXPECT_EQ(b, elsewhere.AddElement(std::move(moved)));
    EXPECT_EQ(&elsewhere, b->Parent());
    EXPECT_EQ(a, root.FirstElement());

    root.ClearChildren();
    EXPECT_EQ(nullptr, root.FirstChild());
    EXPECT_EQ(nullptr, root.LastChild());
    root.AddText("fresh");
    EXPECT_EQ("fresh", root.BodyText());
}

TEST(XmlElement, CopyIsDeepAndStandsAlone) {
    XmlElement original(QN_ROOT);
    original.SetAttr(QN_X, "1");
    XmlElement* child = original.AddElement(QN_ITEM);
    child->SetAttr(QN_Z, "2");
    child->AddText("text");
    original.AddText("tail");

    XmlElement copy(*child->Parent());
    EXPECT_EQ(original.Str(), copy.Str());
    EXPECT_EQ(nullptr, copy.Parent());

    XmlElement* copiedChild = copy.FirstNamed(QN_ITEM);
    ASSERT_NE(nullptr, copiedChild);
    EXPECT_NE(child, copiedChild);
    EXPECT_EQ(&copy, copiedChild->Parent());
    copiedChild->SetAttr(QN_Z, "changed");
    copiedChild->AddText(" more");
    copy.SetAttr(QN_Y, "copy only");
    EXPECT_EQ("2", child->Attr(QN_Z));
    EXPECT_EQ("text", child->BodyText());
    EXPECT_FALSE(original.HasAttr(QN_Y));

    // Copying a child alone leaves its siblings behind.
    XmlElement lone(*child);
    EXPECT_EQ(nullptr, lone.Parent());
    EXPECT_EQ(nullptr, lone.NextChild());
}
