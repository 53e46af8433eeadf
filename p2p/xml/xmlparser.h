// Builds an element tree from XML text with expat; XmlElement::ForStr
// says what it accepts. Internal to the XML part.
#pragma once

#include <memory>
#include <string>

namespace p2p {

class XmlElement;

class XmlParser {
public:
    static std::unique_ptr<XmlElement> Parse(const std::string& text);
};

}  // namespace p2p
