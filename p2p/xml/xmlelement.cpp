#include "p2p/xml/xmlelement.h"

#include <algorithm>

#include "p2p/xml/xmlparser.h"
#include "p2p/xml/xmlprinter.h"

namespace p2p {

XmlText* XmlChild::AsText() noexcept { return IsText() ? static_cast<XmlText*>(this) : nullptr; }
const XmlText* XmlChild::AsText() const noexcept { return IsText() ? static_cast<const XmlText*>(this) : nullptr; }
XmlElement* XmlChild::AsElement() noexcept { return IsText() ? nullptr : static_cast<XmlElement*>(this); }
const XmlElement* XmlChild::AsElement() const noexcept {
    return IsText() ? nullptr : static_cast<const XmlElement*>(this);
}

XmlElement::XmlElement(const QName& name) : m_name(name) {}

XmlElement::XmlElement(const XmlElement& other) : XmlChild(), m_name(other.m_name), m_attrs(other.m_attrs) {
    try {
        for (const XmlChild* child = other.m_pFirstChild; child; child = child->NextChild()) {
            if (const XmlText* text = child->AsText()) AppendChild(new XmlText(text->Text()));
            else AppendChild(new XmlElement(*child->AsElement()));
        }
    } catch (...) {
        ClearChildren();  // no destructor runs for a constructor that throws
        throw;
    }
}

XmlElement::~XmlElement() { ClearChildren(); }

const std::string& XmlElement::Attr(const QName& name) const noexcept {
    static const std::string s_empty;
    for (const XmlAttr& attr : m_attrs)
        if (attr.name == name) return attr.value;
    return s_empty;
}

bool XmlElement::HasAttr(const QName& name) const noexcept {
    return std::any_of(m_attrs.begin(), m_attrs.end(), [&](const XmlAttr& attr) { return attr.name == name; });
}

void XmlElement::SetAttr(const QName& name, const std::string& value) {
    for (XmlAttr& attr : m_attrs) {
        if (attr.name == name) {
            attr.value = value;
            return;
        }
    }
    m_attrs.push_back(XmlAttr{name, value});
}

void XmlElement::ClearAttr(const QName& name) {
    m_attrs.erase(std::remove_if(m_attrs.begin(), m_attrs.end(), [&](const XmlAttr& attr) { return attr.name == name; }),
                  m_attrs.end());
}

XmlElement* XmlElement::FirstElement() const noexcept {
    for (XmlChild* child = m_pFirstChild; child; child = child->NextChild())
        if (!child->IsText()) return child->AsElement();
    return nullptr;
}

XmlElement* XmlElement::NextElement() const noexcept {
    for (XmlChild* child = NextChild(); child; child = child->NextChild())
        if (!child->IsText()) return child->AsElement();
    return nullptr;
}

XmlElement* XmlElement::FirstNamed(const QName& name) const noexcept {
    XmlElement* element = FirstElement();
    while (element && element->Name() != name) element = element->NextElement();
    return element;
}

XmlElement* XmlElement::NextNamed(const QName& name) const noexcept {
    XmlElement* element = NextElement();
    while (element && element->Name() != name) element = element->NextElement();
    return element;
}

std::string XmlElement::BodyText() const {
    std::string body;
    for (const XmlChild* child = m_pFirstChild; child; child = child->NextChild())
        if (const XmlText* text = child->AsText()) body += text->Text();
    return body;
}

void XmlElement::AddText(const std::string& text) {
    if (text.empty()) return;
    if (m_pLastChild && m_pLastChild->IsText()) m_pLastChild->AsText()->AddText(text);
    else AppendChild(new XmlText(text));
}

XmlElement* XmlElement::AddElement(std::unique_ptr<XmlElement> child) {
    if (!child) return nullptr;
    XmlElement* added = child.release();
    AppendChild(added);
    return added;
}

XmlElement* XmlElement::AddElement(const QName& name) { return AddElement(std::make_unique<XmlElement>(name)); }

std::unique_ptr<XmlChild> XmlElement::RemoveChild(XmlChild* child) {
    XmlChild* previous = nullptr;
    for (XmlChild* node = m_pFirstChild; node; previous = node, node = node->m_pNext) {
        if (node != child) continue;
        (previous ? previous->m_pNext : m_pFirstChild) = node->m_pNext;
        if (m_pLastChild == node) m_pLastChild = previous;
        node->m_pNext = nullptr;
        node->m_pParent = nullptr;
        return std::unique_ptr<XmlChild>(node);
    }
    return nullptr;
}

void XmlElement::ClearChildren() {
    // A loop, not a chain of destructors: a long run of siblings must not
    // cost one stack frame each.
    XmlChild* child = m_pFirstChild;
    m_pFirstChild = m_pLastChild = nullptr;
    while (child) {
        XmlChild* next = child->m_pNext;
        delete child;
        child = next;
    }
}

void XmlElement::AppendChild(XmlChild* child) {
    child->m_pParent = this;
    child->m_pNext = nullptr;
    if (m_pLastChild) m_pLastChild->m_pNext = child;
    else m_pFirstChild = child;
    m_pLastChild = child;
}

std::string XmlElement::Str() const { return XmlPrinter::Print(*this); }

std::unique_ptr<XmlElement> XmlElement::ForStr(const std::string& text) { return XmlParser::Parse(text); }

}  // namespace p2p
