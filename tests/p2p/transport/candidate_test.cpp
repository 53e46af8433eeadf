// Candidates: the XML form both ways, the refusals of docs/protocol.md's
// limits, the priority formulas and the canonical address text.
#include <gtest/gtest.h>

#include "p2p/transport/candidate.h"
#include "p2p/transport/iptext.h"
#include "p2p/xml/xmlelement.h"

namespace p2p {
namespace {

const char kGood[] =
    "<candidate xmlns=\"urn:dromlet:p2p:transport\" protocol=\"udp\" address=\"192.0.2.10\" port=\"50123\""
    " type=\"host\" priority=\"2130706431\" ufrag=\"Q8fZ2kLm\" password=\"k9Vd3xY0pLq2sW8eR4tU6iOa\""
    " generation=\"0\" network=\"net0\"/>";

TEST(CandidateTest, ReadsTheDocumentedExampleAndWritesItBack) {
    auto element = XmlElement::ForStr(kGood);
    ASSERT_TRUE(element);
    Candidate c;
    ASSERT_TRUE(Candidate::FromXml(*element, &c));
    EXPECT_EQ(c.protocol, Candidate::Protocol::kUdp);
    EXPECT_EQ(c.address, StunAddress::Ipv4(0xC000020A, 50123));
    EXPECT_EQ(c.type, Candidate::Type::kHost);
    EXPECT_EQ(c.priority, 2130706431u);
    EXPECT_EQ(c.ufrag, "Q8fZ2kLm");
    EXPECT_EQ(c.password, "k9Vd3xY0pLq2sW8eR4tU6iOa");
    EXPECT_EQ(c.generation, 0u);
    EXPECT_EQ(c.network, "net0");
    EXPECT_EQ(c.ToXml()->Str(), kGood);
}

TEST(CandidateTest, RoundTripsEveryKind) {
    const uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Candidate a;
    a.protocol = Candidate::Protocol::kTcp;
    a.address = StunAddress::Ipv6(v6, 65535);
    a.priority = Candidate::kMaxPriority;
    a.ufrag = std::string(32, '+');
    a.password = std::string(64, '/');
    a.generation = 4294967295u;
    a.network = "a.B_c-9";
    Candidate b = a;
    b.protocol = Candidate::Protocol::kUdp;
    b.type = Candidate::Type::kPeerReflexive;
    b.address = StunAddress::Ipv4(0x7F000001, 1);  // loopback is allowed
    b.priority = 1;
    for (const Candidate& original : {a, b}) {
        auto parsed = XmlElement::ForStr(original.ToXml()->Str());
        ASSERT_TRUE(parsed);
        Candidate back;
        ASSERT_TRUE(Candidate::FromXml(*parsed, &back));
        EXPECT_EQ(back.ToXml()->Str(), original.ToXml()->Str());
        EXPECT_TRUE(back.SameAddress(original));
    }
    EXPECT_NE(a.ToXml()->Str().find("address=\"2001:db8::1\""), std::string::npos);
}

TEST(CandidateTest, IgnoresUnknownAttributesAndChildren) {
    auto element = XmlElement::ForStr(kGood);
    element->SetAttr(QName("", "foundation"), "1");
    element->AddElement(QName(NS_TRANSPORT, "extension"));
    Candidate c;
    EXPECT_TRUE(Candidate::FromXml(*element, &c));
}

struct Refused {
    const char* attribute;  // nullptr: the element's name changes instead
    const char* value;      // nullptr: the attribute is removed
};

TEST(CandidateTest, RefusesEveryIllFormedAttribute) {
    const std::string a21(21, 'a'), a33(33, 'a'), a65(65, 'a');
    const Refused cases[] = {
        {"protocol", nullptr}, {"protocol", "UDP"}, {"protocol", "sctp"}, {"protocol", ""},
        {"address", nullptr}, {"address", "0.0.0.0"}, {"address", "224.0.0.1"}, {"address", "239.255.255.250"},
        {"address", "255.255.255.255"}, {"address", "::"}, {"address", "ff02::1"}, {"address", "192.0.2"},
        {"address", "192.0.2.010"}, {"address", "192.0.2.256"}, {"address", " 192.0.2.1"}, {"address", "[::1]"},
        {"address", "fe80::1%1"}, {"address", "2001:DB8::1"}, {"address", "2001:db8:0:0:0:0:0:1"},
        {"address", "2001:0db8::1"}, {"address", "2001:db8::0:1"}, {"address", "example.com"},
        {"port", nullptr}, {"port", "0"}, {"port", "65536"}, {"port", "+80"}, {"port", "080"}, {"port", "-1"},
        {"port", "8 0"}, {"port", ""},
        {"type", nullptr}, {"type", "relay"}, {"type", "HOST"},
        {"priority", nullptr}, {"priority", "0"}, {"priority", "2147483648"}, {"priority", "99999999999"},
        {"priority", "01"},
        {"ufrag", nullptr}, {"ufrag", "abc"}, {"ufrag", a33.c_str()}, {"ufrag", "abc:d"},
        {"ufrag", "abcd="},
        {"password", nullptr}, {"password", a21.c_str()},
        {"password", a65.c_str()}, {"password", "k9Vd3xY0pLq2sW8eR4tU6i a"},
        {"generation", nullptr}, {"generation", "4294967296"}, {"generation", "-1"}, {"generation", "x"},
        {"network", nullptr}, {"network", ""}, {"network", a33.c_str()},
        {"network", "Local Area Connection"}, {"network", "net/0"},
        {nullptr, nullptr},
    };
    for (const Refused& r : cases) {
        auto element = XmlElement::ForStr(kGood);
        ASSERT_TRUE(element);
        if (!r.attribute) element->SetName(QName("urn:other", "candidate"));
        else if (!r.value) element->ClearAttr(QName("", r.attribute));
        else element->SetAttr(QName("", r.attribute), r.value);
        Candidate c;
        c.network = "untouched";
        EXPECT_FALSE(Candidate::FromXml(*element, &c))
            << (r.attribute ? r.attribute : "name") << "=" << (r.value ? r.value : "(absent)");
        EXPECT_EQ(c.network, "untouched");
    }
    // A TCP candidate is always a host candidate.
    auto element = XmlElement::ForStr(kGood);
    element->SetAttr(QName("", "protocol"), "tcp");
    element->SetAttr(QName("", "type"), "srflx");
    Candidate c;
    EXPECT_FALSE(Candidate::FromXml(*element, &c));
}

TEST(CandidateTest, PrioritiesFollowTheTypeAndNetwork) {
    using T = Candidate::Type;
    using P = Candidate::Protocol;
    EXPECT_EQ(Candidate::ComputePriority(T::kHost, P::kUdp, 0), (126u << 24) + (65535u << 8) + 255);
    EXPECT_EQ(Candidate::ComputePriority(T::kHost, P::kUdp, 0), 2130706431u);
    EXPECT_EQ(Candidate::ComputePriority(T::kPeerReflexive, P::kUdp, 1), (110u << 24) + (65534u << 8) + 255);
    EXPECT_EQ(Candidate::ComputePriority(T::kServerReflexive, P::kUdp, 2), (100u << 24) + (65533u << 8) + 255);
    EXPECT_EQ(Candidate::ComputePriority(T::kHost, P::kTcp, 0), (80u << 24) + (65535u << 8) + 255);
    // Any UDP path beats TCP.
    EXPECT_GT(Candidate::ComputePriority(T::kServerReflexive, P::kUdp, 65535),
              Candidate::ComputePriority(T::kHost, P::kTcp, 0));

    EXPECT_EQ(Candidate::PairPriority(10, 20), (10ull << 32) + 40);
    EXPECT_EQ(Candidate::PairPriority(20, 10), (10ull << 32) + 41);
    EXPECT_EQ(Candidate::PairPriority(0x7FFFFFFF, 0x7FFFFFFF), (0x7FFFFFFFull << 32) + 2 * 0x7FFFFFFFull);
}

TEST(IpTextTest, CanonicalFormsOnly) {
    const char* canonical[] = {"1.2.3.4", "255.255.255.254", "::1", "2001:db8::1", "1::",
                               "2001:db8:0:1:1:1:1:1", "2001:0:0:1::1", "::ffff:192.0.2.1",
                               "fe80::1:2", "1:2:3:4:5:6:7:8"};
    for (const char* text : canonical) {
        StunAddress a;
        a.port = 7;
        ASSERT_TRUE(ParseIpText(text, &a)) << text;
        EXPECT_EQ(a.port, 7);
        EXPECT_EQ(FormatIpText(a), text);
    }
    const char* refused[] = {"", "1.2.3", "1.2.3.4.5", "1..2.3", "01.2.3.4", "1.2.3.4 ", ":::", "1:2",
                             "1:2:3:4:5:6:7:8:9", "::1::", "1::2:3:4:5:6:7:8", "2001:db8:0:0:1:0:0:1",
                             "12345::", "0::1", ":1", "1:"};
    for (const char* text : refused) {
        StunAddress a;
        EXPECT_FALSE(ParseIpText(text, &a)) << text;
        EXPECT_EQ(a.family, StunAddress::kNone);
    }
}

}  // namespace
}  // namespace p2p
