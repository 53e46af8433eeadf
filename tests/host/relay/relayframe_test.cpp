#include <gtest/gtest.h>

#include <string>

#include "host/relay/relayframereader.h"

using relay::CRelayFrame;
using relay::CRelayFrameReader;
using relay::FrameType;

namespace {

std::string Bytes(const CRelayFrame& frame) {
    std::string out;
    EXPECT_TRUE(frame.AppendTo(out));
    return out;
}

// A frame with its body as given: the length word, the type, the fields.
std::string RawFrame(const std::string& body) {
    std::string out;
    uint32_t n = static_cast<uint32_t>(body.size());
    out += static_cast<char>(n >> 24);
    out += static_cast<char>(n >> 16);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n);
    return out + body;
}

}  // namespace

TEST(RelayFrame, SendIsLengthTypeIdAndTwoStrings) {
    std::string bytes = Bytes(CRelayFrame::Send(0x01020304, "to", "hi"));
    EXPECT_EQ(std::string("\0\0\0\x11"
                          "\x03"
                          "\x01\x02\x03\x04"
                          "\0\0\0\x02"
                          "to"
                          "\0\0\0\x02"
                          "hi",
                          21),
              bytes);
}

TEST(RelayFrame, EveryTypeComesBackAsItWent) {
    const CRelayFrame frames[] = {
        CRelayFrame::Hello("alice@example.com"), CRelayFrame::Welcome(relay::kWelcomeAddressTaken),
        CRelayFrame::Send(7, "bob", std::string("a\0b", 3)), CRelayFrame::Result(7, relay::kResultNoSuchAddress),
        CRelayFrame::Deliver("alice", ""),
    };
    CRelayFrameReader reader;
    for (const CRelayFrame& frame : frames) {
        std::string bytes = Bytes(frame);
        reader.Append(bytes.data(), bytes.size());
    }
    for (const CRelayFrame& expected : frames) {
        CRelayFrame frame;
        ASSERT_EQ(CRelayFrameReader::kFrame, reader.Next(frame));
        EXPECT_EQ(expected.type, frame.type);
        EXPECT_EQ(expected.number, frame.number);
        EXPECT_EQ(expected.status, frame.status);
        EXPECT_EQ(expected.address, frame.address);
        EXPECT_EQ(expected.text, frame.text);
    }
    CRelayFrame frame;
    EXPECT_EQ(CRelayFrameReader::kNeedMore, reader.Next(frame));
    EXPECT_EQ(0u, reader.Pending());
}

TEST(RelayFrame, ByteByByteGivesTheFrameOnlyWhenWhole) {
    std::string bytes = Bytes(CRelayFrame::Deliver("from", "text"));
    CRelayFrameReader reader;
    CRelayFrame frame;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        reader.Append(&bytes[i], 1);
        ASSERT_EQ(CRelayFrameReader::kNeedMore, reader.Next(frame)) << i;
    }
    reader.Append(&bytes.back(), 1);
    ASSERT_EQ(CRelayFrameReader::kFrame, reader.Next(frame));
    EXPECT_EQ("text", frame.text);
}

TEST(RelayFrame, TooLongTextIsNotEncoded) {
    std::string out = "kept";
    EXPECT_FALSE(CRelayFrame::Send(1, "to", std::string(relay::kMaxFrameBody, 'x')).AppendTo(out));
    EXPECT_EQ("kept", out);
}

TEST(RelayFrame, BrokenFramesMakeTheReaderBadForGood) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"length 0", std::string("\0\0\0\0", 4)},
        // Refused from the length word alone: no body follows.
        {"length above the maximum", std::string("\0\x10\0\x01", 4)},
        {"unknown type", RawFrame(std::string("\x09\0\0\0\0", 5))},
        {"string past the end", RawFrame(std::string("\x05\0\0\0\x09" "abc", 8))},
        {"bytes left over", RawFrame(std::string("\x02\0\0\0\0" "x", 6))},
        {"number cut short", RawFrame(std::string("\x04\0\0\0\x01\0\0", 7))},
    };
    for (const Case& c : cases) {
        CRelayFrameReader reader;
        reader.Append(c.bytes.data(), c.bytes.size());
        CRelayFrame frame;
        EXPECT_EQ(CRelayFrameReader::kBad, reader.Next(frame)) << c.what;
        // A good frame after it is not looked at.
        std::string good = Bytes(CRelayFrame::Welcome(0));
        reader.Append(good.data(), good.size());
        EXPECT_EQ(CRelayFrameReader::kBad, reader.Next(frame)) << c.what;
    }
}

TEST(RelayFrame, Utf8Check) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain <a href=\"x\">&amp;</a>", true},
        {"\xC3\xA9", true},                  // e acute
        {"\xE4\xB8\xAD", true},              // a Chinese character
        {"\xF0\x9F\x98\x80", true},          // U+1F600, a surrogate pair in UTF-16
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {std::string("\0", 1), true},
        {"\xC3", false},                     // cut short
        {"\xC0\xAF", false},                 // overlong '/'
        {"\xE0\x80\xAF", false},             // overlong '/'
        {"\xED\xA0\x80", false},             // a surrogate
        {"\xF4\x90\x80\x80", false},         // beyond U+10FFFF
        {"\x80", false},                     // continuation without a lead
        {"\xFF", false},
        {"\xE4\xB8", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.valid, relay::IsUtf8(c.text)) << c.text;
}
