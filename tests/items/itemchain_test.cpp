// The factory chains' loop over links of the tests' own (order, the first
// success ends it, the caller's one reference, S_FALSE, the last failure),
// and what the two chains answer for data and descriptions that no kind
// takes.
#include "items/itemchain.h"
#include "items/itemfactory.h"

#include <array>
#include <string>

#include "p2p/xml/xmlelement.h"
#include "tests/items/itemtest.h"
#include "tests/items/testdata.h"

namespace {

// One scripted step of the chain. Answer and item are set apart, so a link can succeed without
// making an item.
struct Link {
    char name;
    HRESULT answer;
    bool makesItem;
};

// The links of the running test, and which of them ran with what.
std::vector<Link> g_links;
std::string g_ran;
IDataObject* g_data = nullptr;
bool g_quiet = false;

// Each index is a function of its own that looks up its link when called, so the same four
// functions serve every script. What it was called with goes to the globals for the test to check.
template <size_t I>
HRESULT Importer(IDataObject* data, bool quiet, ISharedItem** item) {
    // at() throws when the chain reaches an index for which the script has no link.
    const Link& link = g_links.at(I);
    g_ran += link.name;
    g_data = data;
    g_quiet = quiet;
    if (link.makesItem) *item = CTestSharedItem::MakeUnheld(nullptr);  // a count of 0, as the kinds hand out
    return link.answer;
}

constexpr std::array<ItemDataImporter, 4> kImporters{Importer<0>, Importer<1>, Importer<2>, Importer<3>};

class ItemChain : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        g_ran.clear();
        // The count is static and outlives a test; starting from 0 keeps one test's leak out of
        // the next.
        CTestSharedItem::s_live = 0;
    }
    void TearDown() override {
        // An item that a test or the chain failed to release shows up here.
        EXPECT_EQ(0, CTestSharedItem::s_live);
        HostTest::TearDown();
    }

    HRESULT Run(std::vector<Link> links, ISharedItem** item) {
        g_links = std::move(links);
        IDataObject* data = reinterpret_cast<IDataObject*>(0x1234);  // only passed on
        // Quiet is passed as true because g_quiet starts as false, so a lost argument shows.
        // DV_E_FORMATETC is the answer for an empty chain.
        return RunItemChain(kImporters, DV_E_FORMATETC, item, data, true);
    }
};

}  // namespace

TEST_F(ItemChain, TheFirstLinkThatMakesAnItemEndsTheChainAndTheCallerHoldsItsOnlyReference) {
    CComPtr<ISharedItem> item;
    EXPECT_EQ(S_OK, Run({{'i', DV_E_FORMATETC, false}, {'u', E_INVALIDARG, false}, {'t', S_OK, true},
                         {'f', S_OK, true}},
                        &item));
    // The two refusals are passed over, t makes the item, and f never runs.
    EXPECT_EQ("iut", g_ran);
    EXPECT_EQ(reinterpret_cast<IDataObject*>(0x1234), g_data);
    EXPECT_TRUE(g_quiet);
    ASSERT_TRUE(item);
    EXPECT_EQ(1, CTestSharedItem::s_live);
    // Detach gives up the pointer without releasing, so a result of 0 proves that the chain added
    // exactly one reference to the unheld item.
    EXPECT_EQ(0u, item.Detach()->Release());
}

TEST_F(ItemChain, SFalseEndsTheChainWithoutAnItem) {
    // A non-null start value shows that the chain clears the pointer itself.
    ISharedItem* item = reinterpret_cast<ISharedItem*>(1);
    // The third link would make an item if the chain went on after S_FALSE.
    EXPECT_EQ(S_FALSE, Run({{'i', DV_E_FORMATETC, false}, {'u', S_FALSE, false}, {'t', S_OK, true},
                            {'f', S_OK, true}},
                           &item));
    EXPECT_EQ("iu", g_ran);
    EXPECT_EQ(nullptr, item);
}

TEST_F(ItemChain, WhenEveryLinkRefusesTheLastOnesFailureStandsAndNoItem) {
    ISharedItem* item = reinterpret_cast<ISharedItem*>(1);
    // The last failure differs from the chain's default DV_E_FORMATETC, so the two cannot be
    // mistaken for each other.
    EXPECT_EQ(E_OUTOFMEMORY, Run({{'i', DV_E_FORMATETC, false}, {'u', E_INVALIDARG, false},
                                  {'t', DV_E_TYMED, false}, {'f', E_OUTOFMEMORY, false}},
                                 &item));
    EXPECT_EQ("iutf", g_ran);
    EXPECT_EQ(nullptr, item);
    // The script of the run above is still in place, so a link that ran would add its letter to
    // g_ran.
    EXPECT_EQ(E_POINTER, RunItemChain(kImporters, DV_E_FORMATETC, static_cast<ISharedItem**>(nullptr),
                                      static_cast<IDataObject*>(nullptr), false));
    EXPECT_EQ("iutf", g_ran);  // nothing ran
}

TEST_F(ItemChain, AChainWithoutLinksAnswersWhatAllRefusingWouldAnswer) {
    ISharedItem* item = reinterpret_cast<ISharedItem*>(1);
    const std::array<ItemDataImporter, 0> none{};
    EXPECT_EQ(DV_E_FORMATETC, RunItemChain(none, DV_E_FORMATETC, &item, static_cast<IDataObject*>(nullptr), false));
    EXPECT_EQ(nullptr, item);
}

TEST_F(ItemChain, DataThatNoKindTakesAnswersTheMissingFormat) {
    CComPtr<IDataObject> data = CTestData::Make();  // offers nothing
    ASSERT_TRUE(data);
    for (bool quiet : {false, true}) {
        ISharedItem* item = reinterpret_cast<ISharedItem*>(1);
        EXPECT_EQ(DV_E_FORMATETC, CreateItemFromData(data, quiet, &item));
        EXPECT_EQ(nullptr, item);
    }
    ISharedItem* item = reinterpret_cast<ISharedItem*>(1);
    EXPECT_EQ(E_INVALIDARG, CreateItemFromData(nullptr, false, &item));
    EXPECT_EQ(nullptr, item);
    EXPECT_EQ(E_POINTER, CreateItemFromData(data, false, nullptr));
}

TEST_F(ItemChain, ADescriptionThatNoKindRecognisesIsInvalid) {
    // The name alone is not enough: text is refused without a namespace and with a foreign one.
    for (const char* text : {"<text>hello</text>", "<text xmlns='urn:other'>hello</text>",
                             "<file xmlns='urn:dromlet:item' title='a.txt' size='1'/>",
                             "<message xmlns='jabber:client'/>"}) {
        std::unique_ptr<p2p::XmlElement> element = p2p::XmlElement::ForStr(text);
        ASSERT_TRUE(element) << text;
        ISharedItem* item = reinterpret_cast<ISharedItem*>(1);
        EXPECT_EQ(E_INVALIDARG, CreateItemFromXml(nullptr, element.get(), nullptr, &item)) << text;
        EXPECT_EQ(nullptr, item);
    }
    ISharedItem* item = reinterpret_cast<ISharedItem*>(1);
    EXPECT_EQ(E_INVALIDARG, CreateItemFromXml(nullptr, nullptr, nullptr, &item));
    EXPECT_EQ(nullptr, item);
}
