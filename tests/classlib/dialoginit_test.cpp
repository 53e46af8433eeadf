#include "classlib/dialoginit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ParseCase {
    const char* name;
    std::vector<BYTE> data;
    bool valid;
    size_t entries;
};

const ParseCase kParseCases[] = {
    {"empty", {}, true, 0},
    {"only the end mark", {0, 0}, true, 0},
    {"one entry",
     {0xE9, 0x03,             // control 1001
      0x43, 0x01,             // CB_ADDSTRING
      0x02, 0x00, 0x00, 0x00, // 2 bytes
      'A', 0,                 // "A"
      0, 0},
     true, 1},
    {"no end mark", {0xE9, 0x03, 0x43, 0x01, 0x01, 0x00, 0x00, 0x00, 'A'}, true, 1},
    {"empty data", {0xE9, 0x03, 0x43, 0x01, 0x00, 0x00, 0x00, 0x00, 0, 0}, true, 1},
    {"stops at the end mark", {0, 0, 0xE9, 0x03}, true, 0},
    {"half a control id", {0xE9}, false, 0},
    {"header cut short", {0xE9, 0x03, 0x43, 0x01, 0x02}, false, 0},
    {"data longer than the resource", {0xE9, 0x03, 0x43, 0x01, 0x05, 0x00, 0x00, 0x00, 'A', 0}, false, 0},
    {"length near 4 GB", {0xE9, 0x03, 0x43, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 'A', 0}, false, 0},
};

TEST(ParseDialogInit, SplitsEntriesAndRejectsDataCutShort) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        std::vector<CDialogInitEntry> entries;
        EXPECT_EQ(c.valid, ParseDialogInit(c.data.data(), static_cast<DWORD>(c.data.size()), &entries));
        if (c.valid) {
            EXPECT_EQ(c.entries, entries.size());
        }
    }
}

TEST(ParseDialogInit, EntryFields) {
    const std::vector<BYTE> data = {0xE9, 0x03, 0x80, 0x01, 0x03, 0x00, 0x00, 0x00, 'O', 'n', 'e',
                                    0xEA, 0x03, 0x78, 0x03, 0x00, 0x00, 0x00, 0x00, 0, 0};
    std::vector<CDialogInitEntry> entries;
    ASSERT_TRUE(ParseDialogInit(data.data(), static_cast<DWORD>(data.size()), &entries));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(1001, entries[0].controlId);
    EXPECT_EQ(LB_ADDSTRING, entries[0].message);
    EXPECT_EQ(3u, entries[0].length);
    EXPECT_EQ(data.data() + 8, entries[0].data);
    EXPECT_EQ(1002, entries[1].controlId);
    EXPECT_TRUE(IsHostedControlInitMessage(entries[1].message));
    EXPECT_FALSE(IsHostedControlInitMessage(entries[0].message));
}

}  // namespace
