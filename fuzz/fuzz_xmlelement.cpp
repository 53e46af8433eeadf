// XmlElement::ForStr on anything, and Str on any text: whatever parses
// prints as text that parses back to the same print, and whatever text an
// element holds prints as XML that parses.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "p2p/xml/utf8.h"
#include "p2p/xml/xmlelement.h"

using p2p::QName;
using p2p::XmlElement;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Characters that XML 1.0 cannot carry come back as U+FFFD.
bool HasCharacterXmlCannotCarry(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned long code = 0;
        const size_t length = p2p::DecodeUtf8(text, i, &code);
        if (length == 0 || code == 0xFFFE || code == 0xFFFF) return true;
        if (code < 0x20 && code != '\t' && code != '\n' && code != '\r') return true;
        i += length;
    }
    return false;
}

// What a parser makes of line ends in text: CR LF and a lone CR become LF.
std::string LineEndsAsParsed(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') out += text[i];
        else if (i + 1 == text.size() || text[i + 1] != '\n') out += '\n';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    if (std::unique_ptr<XmlElement> parsed = XmlElement::ForStr(input)) {
        // A CR in text (from a character reference) prints as a literal
        // line end and comes back as LF, so the print is stable from the
        // second round on.
        const std::string printed = parsed->Str();
        std::unique_ptr<XmlElement> again = XmlElement::ForStr(printed);
        Check(again != nullptr);
        const std::string stable = again->Str();
        std::unique_ptr<XmlElement> third = XmlElement::ForStr(stable);
        Check(third != nullptr);
        Check(third->Str() == stable);
        Check(XmlElement(*parsed).Str() == printed);
    }

    XmlElement built(QName("urn:example:fuzz", "t"));
    built.SetAttr(QName("urn:example:other", "a"), input);
    built.AddText(input);
    std::unique_ptr<XmlElement> reparsed = XmlElement::ForStr(built.Str());
    Check(reparsed != nullptr);
    if (!HasCharacterXmlCannotCarry(input)) {
        Check(reparsed->BodyText() == LineEndsAsParsed(input));
        Check(reparsed->Attr(QName("urn:example:other", "a")) == input);
    }
    return 0;
}
