// The cross-built expat parses namespaced XML as the XML layer relies on.
#include <expat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    std::vector<std::string> events;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto parsed = static_cast<Parsed*>(data);
    std::string event = std::string("start ") + name;
    for (int i = 0; attributes[i]; i += 2) event += std::string(" [") + attributes[i] + "=" + attributes[i + 1] + "]";
    parsed->events.push_back(event);
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
    static_cast<Parsed*>(data)->events.push_back(std::string("end ") + name);
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    auto parsed = static_cast<Parsed*>(data);
    std::string chunk(text, static_cast<size_t>(length));
    if (!parsed->events.empty() && parsed->events.back().rfind("text ", 0) == 0) parsed->events.back() += chunk;
    else parsed->events.push_back("text " + chunk);
}

bool Parse(const std::string& document, Parsed* parsed) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
    XML_SetUserData(parser, parsed);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

}  // namespace

TEST(Expat, ResolvesNamespacesOfElementsAndAttributes) {
    Parsed parsed;
    ASSERT_TRUE(Parse("<iq xmlns='jabber:client' xmlns:s='urn:example:s' type='set'>"
                      "<s:session s:id='7'>a&amp;b\r\nc</s:session></iq>",
                      &parsed));
    const std::vector<std::string> expected = {
        "start jabber:client|iq [type=set]",
        "start urn:example:s|session [urn:example:s|id=7]",
        "text a&b\nc",  // line ends reach the receiver as a lone LF
        "end urn:example:s|session",
        "end jabber:client|iq",
    };
    EXPECT_EQ(expected, parsed.events);
}

TEST(Expat, RefusesBadDocuments) {
    for (const char* bad : {"<a>", "<a></b>", "<p:a/>", "<a x='1' x='2'/>", ""}) {
        Parsed parsed;
        EXPECT_FALSE(Parse(bad, &parsed)) << bad;
    }
}
