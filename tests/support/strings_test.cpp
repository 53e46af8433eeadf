#include "support/resourcestring.h"

#include <gtest/gtest.h>

#include "resources/resource.h"

TEST(LoadResourceString, EntriesAsTheyStand) {
    const struct {
        UINT id;
        PCWSTR text;
    } cases[] = {
        {IDS_TITLE, L"Dromlet"},
        {IDS_TO, L"To %1"},
        {IDS_FROM, L"From %1"},
        {IDS_PROGRESS_SENT, L"%1!u!.%2!u!%% sent"},
        {IDS_STATUS_FINISHED, L" (finished)"},
        {IDS_ITEM_UNRECOGNIZED,
         L"Your friend %1 has sent you an item that wasn't recognized by Dromlet.\r\n\r\n"
         L"Do you want to submit a bug report?"},
        {IDS_FILTER_BITMAPS, L"Bitmaps"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.text, LoadResourceString(c.id)) << c.id;
}

TEST(LoadResourceString, EveryIdOfTheTableIsThere) {
    for (UINT id = IDS_TITLE; id <= IDS_FILE_TOO_LARGE; ++id) EXPECT_FALSE(LoadResourceString(id).IsEmpty()) << id;
}

TEST(LoadResourceString, MissingIdGivesAnEmptyString) {
    EXPECT_TRUE(LoadResourceString(199).IsEmpty());
    EXPECT_TRUE(LoadResourceString(234).IsEmpty());
}
