// Prints an element tree as XML text; XmlElement::Str says what the text
// looks like. Internal to the XML part.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace p2p {

class XmlElement;

// The namespace the "xml" prefix is bound to without a declaration.
extern const char kXmlNamespace[];

class XmlPrinter {
public:
    static std::string Print(const XmlElement& element);

private:
    void PrintElement(const XmlElement& element);
    const std::string* PrefixOf(const std::string& ns) const;
    void AppendEscaped(const std::string& text, bool inAttribute);

    std::string m_out;
    // What is in scope at the element being printed.
    std::string m_defaultNamespace;
    std::vector<std::pair<std::string, std::string>> m_prefixes;  // prefix, namespace
};

}  // namespace p2p
