#include "classlib/messagebox.h"

#include <gtest/gtest.h>

#include "resources/resource.h"
#include "tests/common/modalanswer.h"

TEST(AtlMessageBox, ShowsTableTextsAndAnswersTheButton) {
    CModalAnswer answer(IDOK);
    EXPECT_EQ(IDOK, AtlMessageBox(nullptr, IDS_CLIPBOARD_EMPTY, IDS_TITLE, MB_ICONERROR));
    EXPECT_EQ(1, answer.Shown());
    EXPECT_EQ(L"Dromlet", answer.Caption());
    EXPECT_EQ(L"There's nothing on the Clipboard!", answer.Text());
}

TEST(AtlMessageBox, MissingTextsShowEmpty) {
    CModalAnswer answer(IDNO);
    EXPECT_EQ(IDNO, AtlMessageBox(nullptr, 199, 234, MB_YESNO));
    EXPECT_EQ(L"", answer.Caption());
    EXPECT_EQ(L"", answer.Text());
}
