#include "p2p/xml/xmlprinter.h"

#include "p2p/xml/utf8.h"
#include "p2p/xml/xmlelement.h"

namespace p2p {

const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string XmlPrinter::Print(const XmlElement& element) {
    XmlPrinter printer;
    printer.PrintElement(element);
    return std::move(printer.m_out);
}

const std::string* XmlPrinter::PrefixOf(const std::string& ns) const {
    for (auto it = m_prefixes.rbegin(); it != m_prefixes.rend(); ++it)
        if (it->second == ns) return &it->first;
    return nullptr;
}

void XmlPrinter::PrintElement(const XmlElement& element) {
    const std::string outerDefault = m_defaultNamespace;
    const size_t outerPrefixes = m_prefixes.size();

    const QName& name = element.Name();
    // The xml namespace cannot be a default namespace; its prefix is
    // always bound.
    const bool xmlPrefixed = name.Namespace() == kXmlNamespace;
    const std::string tag = xmlPrefixed ? "xml:" + name.LocalPart() : name.LocalPart();
    m_out += '<';
    m_out += tag;
    if (!xmlPrefixed && name.Namespace() != m_defaultNamespace) {
        m_out += " xmlns=\"";
        AppendEscaped(name.Namespace(), true);
        m_out += '"';
        m_defaultNamespace = name.Namespace();
    }
    // Unprefixed attributes are in no namespace, so every attribute
    // namespace needs a prefix, even the element's own. Prefixes in scope
    // are ns1..nsN in order, which keeps a new one unique.
    for (const XmlAttr& attr : element.Attrs()) {
        const std::string& ns = attr.name.Namespace();
        if (ns.empty() || ns == kXmlNamespace || PrefixOf(ns)) continue;
        m_prefixes.emplace_back("ns" + std::to_string(m_prefixes.size() + 1), ns);
        m_out += " xmlns:";
        m_out += m_prefixes.back().first;
        m_out += "=\"";
        AppendEscaped(ns, true);
        m_out += '"';
    }
    for (const XmlAttr& attr : element.Attrs()) {
        const std::string& ns = attr.name.Namespace();
        m_out += ' ';
        if (ns == kXmlNamespace) m_out += "xml:";
        else if (!ns.empty()) m_out += *PrefixOf(ns) + ":";
        m_out += attr.name.LocalPart();
        m_out += "=\"";
        AppendEscaped(attr.value, true);
        m_out += '"';
    }

    if (!element.FirstChild()) {
        m_out += "/>";
    } else {
        m_out += '>';
        for (const XmlChild* child = element.FirstChild(); child; child = child->NextChild()) {
            if (const XmlText* text = child->AsText()) AppendEscaped(text->Text(), false);
            else PrintElement(*child->AsElement());
        }
        m_out += "</";
        m_out += tag;
        m_out += '>';
    }

    m_defaultNamespace = outerDefault;
    m_prefixes.resize(outerPrefixes);
}

void XmlPrinter::AppendEscaped(const std::string& text, bool inAttribute) {
    size_t i = 0;
    while (i < text.size()) {
        // Copy the run of bytes that need nothing.
        size_t run = i;
        while (run < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[run]);
            if (c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"') break;
            ++run;
        }
        m_out.append(text, i, run - i);
        i = run;
        if (i == text.size()) break;

        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            unsigned long code = 0;
            const size_t length = DecodeUtf8(text, i, &code);
            // U+FFFE and U+FFFF are no XML characters.
            if (length == 0 || code == 0xFFFE || code == 0xFFFF) {
                m_out += kReplacement;
                i += length ? length : 1;
            } else {
                m_out.append(text, i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
        case '&': m_out += "&amp;"; break;
        case '<': m_out += "&lt;"; break;
        case '>': m_out += "&gt;"; break;  // keeps "]]>" out of text
        case '"': m_out += "&quot;"; break;
        // In text, line ends are printed as they are, and the reader gets
        // them as a lone LF (XML 1.0 section 2.11), which is what receivers
        // of texts expect. In attribute values a parser turns CR, LF and
        // TAB into spaces, so there they are character references.
        case '\r': m_out += inAttribute ? "&#13;" : "\r"; break;
        case '\n': m_out += inAttribute ? "&#10;" : "\n"; break;
        case '\t': m_out += inAttribute ? "&#9;" : "\t"; break;
        default: m_out += kReplacement; break;  // a control character XML cannot carry
        }
        ++i;
    }
}

}  // namespace p2p
