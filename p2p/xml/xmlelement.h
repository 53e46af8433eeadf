// The XML element model: an element has a qualified name, attributes in
// the order they were set, and children in document order that mix text
// runs and child elements. A parent owns its children; every child knows
// its parent and its next sibling, so a walk such as
//     for (const XmlElement* e = stanza->FirstNamed(QN_X); e; e = e->NextNamed(QN_X))
// needs no iterator object.
//
// Text is UTF-8 throughout. Str() prints one element as XML text without
// an XML declaration; ForStr() parses such text back (its comment says
// what it refuses). Printing and parsing are made for each other: a
// printed element parses back to an equal one, CR, tabs and line ends in
// attribute values included; in text, a CR LF or lone CR comes back as LF,
// as from any XML parser.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "p2p/xml/qname.h"

namespace p2p {

class XmlElement;
class XmlText;

// A node inside an element: a text run or a child element.
class XmlChild {
public:
    XmlChild(const XmlChild&) = delete;
    XmlChild& operator=(const XmlChild&) = delete;
    virtual ~XmlChild() = default;

    virtual bool IsText() const noexcept = 0;
    XmlText* AsText() noexcept;
    const XmlText* AsText() const noexcept;
    XmlElement* AsElement() noexcept;
    const XmlElement* AsElement() const noexcept;

    XmlChild* NextChild() const noexcept { return m_pNext; }
    XmlElement* Parent() const noexcept { return m_pParent; }

protected:
    XmlChild() = default;

private:
    friend class XmlElement;
    XmlChild* m_pNext = nullptr;       // owned by the parent, like this node
    XmlElement* m_pParent = nullptr;
};

// A run of character data, entity references already resolved.
class XmlText : public XmlChild {
public:
    explicit XmlText(std::string text) : m_text(std::move(text)) {}

    bool IsText() const noexcept override { return true; }
    const std::string& Text() const noexcept { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }
    void AddText(const std::string& text) { m_text += text; }

private:
    std::string m_text;
};

struct XmlAttr {
    QName name;
    std::string value;
};

class XmlElement : public XmlChild {
public:
    // Deepest nesting that ForStr accepts; the root is depth 1.
    static constexpr int kMaxParseDepth = 256;

    explicit XmlElement(const QName& name);
    // Deep copy of the element, its attributes and everything under it.
    // The copy stands alone: no parent, no siblings.
    XmlElement(const XmlElement& other);
    XmlElement& operator=(const XmlElement&) = delete;
    ~XmlElement() override;

    bool IsText() const noexcept override { return false; }

    const QName& Name() const noexcept { return m_name; }
    void SetName(const QName& name) { m_name = name; }

    // *** Attributes ***
    // The value, or the empty string when the attribute is absent.
    const std::string& Attr(const QName& name) const noexcept;
    bool HasAttr(const QName& name) const noexcept;
    // Replacing a value keeps the attribute where it was; a new attribute
    // goes last.
    void SetAttr(const QName& name, const std::string& value);
    void ClearAttr(const QName& name);
    const std::vector<XmlAttr>& Attrs() const noexcept { return m_attrs; }

    // *** Children ***
    XmlChild* FirstChild() const noexcept { return m_pFirstChild; }
    XmlChild* LastChild() const noexcept { return m_pLastChild; }
    XmlElement* FirstElement() const noexcept;
    // The next sibling that is an element.
    XmlElement* NextElement() const noexcept;
    XmlElement* FirstNamed(const QName& name) const noexcept;
    // The next sibling element with that name.
    XmlElement* NextNamed(const QName& name) const noexcept;
    // The text directly inside this element, all runs joined; text inside
    // child elements does not count.
    std::string BodyText() const;

    // Appends text, joined to a text run that ends the children. Empty
    // text adds nothing.
    void AddText(const std::string& text);
    // Appends a child that has no parent (a new one, or one handed out by
    // RemoveChild) and takes it over; answers it, or NULL for no child.
    XmlElement* AddElement(std::unique_ptr<XmlElement> child);
    // Appends a new empty child of that name; answers it (this owns it).
    XmlElement* AddElement(const QName& name);
    // Unlinks a child of this element and hands it to the caller; NULL
    // when it is not a child of this element.
    std::unique_ptr<XmlChild> RemoveChild(XmlChild* child);
    void ClearChildren();

    // *** Text form ***
    // The element as XML text (UTF-8, no XML declaration), declaring
    // exactly the namespaces it needs: the element's own as the default
    // namespace where it changes, a prefix for each attribute namespace
    // not declared by an ancestor. & < > " are escaped, and so are CR, LF
    // and TAB inside attribute values, so that all of them survive a
    // parse; line ends in text are printed as they are. Bytes that are not UTF-8, and characters XML 1.0 cannot
    // carry (control characters but TAB, LF and CR; U+FFFE, U+FFFF),
    // are printed as U+FFFD, so the text always parses. Local names are
    // printed as they are: they must be XML names.
    std::string Str() const;

    // Parses exactly one element from UTF-8 text. NULL for anything else:
    // not well-formed, more than one root, nothing but a prolog, invalid
    // UTF-8, a DOCTYPE (entity declarations come with it, and XMPP has
    // none), a comment or processing instruction (restricted as in XMPP),
    // nesting deeper than kMaxParseDepth, or no memory. An XML
    // declaration is allowed, but the text is read as UTF-8 whatever it
    // says. Memory grows linearly with the text, since nothing expands:
    // about the text's own size for character data, up to some 20 to 35
    // times it for a text of nothing but empty elements (32- and 64-bit
    // builds). Running out of memory gives NULL.
    static std::unique_ptr<XmlElement> ForStr(const std::string& text);

private:
    void AppendChild(XmlChild* child);  // takes it over

    QName m_name;
    std::vector<XmlAttr> m_attrs;
    XmlChild* m_pFirstChild = nullptr;  // owned, linked through m_pNext
    XmlChild* m_pLastChild = nullptr;
};

}  // namespace p2p
