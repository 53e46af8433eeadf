#include "p2p/xml/xmlparser.h"

#include <expat.h>

#include <algorithm>
#include <climits>

#include "p2p/xml/utf8.h"
#include "p2p/xml/xmlelement.h"

namespace p2p {

namespace {

// Expat hands over expanded names as "namespace|local"; '|' cannot occur
// in a local name, so the last one splits them.
const XML_Char kSeparator = '|';

// Expat takes its input length as an int.
const size_t kChunk = 1 << 20;

QName SplitName(const XML_Char* expanded) {
    const std::string name(expanded);
    const size_t separator = name.rfind(kSeparator);
    if (separator == std::string::npos) return QName(std::string(), name);
    return QName(name.substr(0, separator), name.substr(separator + 1));
}

// The tree being built and what the handlers found wrong. A handler that
// refuses stops the parser; expat may still call a handler or two after
// that, which then do nothing.
struct Builder {
    XML_Parser parser = nullptr;
    std::unique_ptr<XmlElement> root;
    XmlElement* current = nullptr;
    int depth = 0;
    bool refused = false;

    void Refuse() {
        if (refused) return;
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }
};

Builder* BuilderOf(void* userData) { return static_cast<Builder*>(userData); }

// No exception may cross expat's C frames: every handler catches its own.
void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    Builder* builder = BuilderOf(userData);
    if (builder->refused) return;
    if (++builder->depth > XmlElement::kMaxParseDepth) {
        builder->Refuse();
        return;
    }
    try {
        auto element = std::make_unique<XmlElement>(SplitName(name));
        for (int i = 0; attributes[i]; i += 2) element->SetAttr(SplitName(attributes[i]), attributes[i + 1]);
        if (builder->current) {
            builder->current = builder->current->AddElement(std::move(element));
        } else {
            builder->root = std::move(element);
            builder->current = builder->root.get();
        }
    } catch (...) {
        builder->Refuse();
    }
}

void XMLCALL OnEndElement(void* userData, const XML_Char* /*name*/) {
    Builder* builder = BuilderOf(userData);
    if (builder->refused) return;
    --builder->depth;
    builder->current = builder->current->Parent();
}

void XMLCALL OnCharacterData(void* userData, const XML_Char* text, int length) {
    Builder* builder = BuilderOf(userData);
    if (builder->refused || !builder->current) return;
    try {
        builder->current->AddText(std::string(text, static_cast<size_t>(length)));
    } catch (...) {
        builder->Refuse();
    }
}

// A document type declaration is where entities are declared: refusing it
// before its internal subset is read leaves no entity to expand.
void XMLCALL OnStartDoctype(void* userData, const XML_Char* /*name*/, const XML_Char* /*systemId*/,
                            const XML_Char* /*publicId*/, int /*hasInternalSubset*/) {
    BuilderOf(userData)->Refuse();
}

void XMLCALL OnEntityDecl(void* userData, const XML_Char* /*name*/, int /*isParameterEntity*/,
                          const XML_Char* /*value*/, int /*valueLength*/, const XML_Char* /*base*/,
                          const XML_Char* /*systemId*/, const XML_Char* /*publicId*/,
                          const XML_Char* /*notationName*/) {
    BuilderOf(userData)->Refuse();
}

// XMPP carries no comments or processing instructions (RFC 6120 11.1).
void XMLCALL OnComment(void* userData, const XML_Char* /*data*/) { BuilderOf(userData)->Refuse(); }

void XMLCALL OnProcessingInstruction(void* userData, const XML_Char* /*target*/, const XML_Char* /*data*/) {
    BuilderOf(userData)->Refuse();
}

}  // namespace

std::unique_ptr<XmlElement> XmlParser::Parse(const std::string& text) {
    // Checked here rather than left to expat, which would follow a UTF-16
    // byte-order mark: every text of the tree is UTF-8.
    if (!IsValidUtf8(text)) return nullptr;
    // The encoding given here overrides any encoding declaration: the
    // text is UTF-8, whatever it says.
    XML_Parser parser = XML_ParserCreateNS("UTF-8", kSeparator);
    if (!parser) return nullptr;
    Builder builder;
    builder.parser = parser;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser, OnCharacterData);
    XML_SetStartDoctypeDeclHandler(parser, OnStartDoctype);
    XML_SetEntityDeclHandler(parser, OnEntityDecl);
    XML_SetCommentHandler(parser, OnComment);
    XML_SetProcessingInstructionHandler(parser, OnProcessingInstruction);

    bool ok = true;
    size_t offset = 0;
    do {
        const size_t length = std::min(kChunk, text.size() - offset);
        const bool last = offset + length == text.size();
        ok = XML_Parse(parser, text.data() + offset, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) ==
             XML_STATUS_OK;
        offset += length;
    } while (ok && offset < text.size());
    XML_ParserFree(parser);

    if (!ok || builder.refused || builder.depth != 0) return nullptr;
    return std::move(builder.root);
}

}  // namespace p2p
