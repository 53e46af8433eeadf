/*
 * Checks that CString loads string resources, expands numbered message inserts and manages its own
 * buffer. Most cases read entries from the test program's string table, so the expected texts must
 * stay equal to the resource script. Loading reports a missing entry through its return value,
 * while formatting throws, and ThrownBy turns that exception back into an HRESULT to compare.
 */
#include "classlib/atlstring.h"

#include <gtest/gtest.h>

#include "classlib/atlexception.h"
#include "resources/resource.h"

namespace {

// The parameter is a plain function pointer, so the lambdas given to it must capture nothing. S_OK
// comes back when nothing was thrown, which makes a missing exception fail the comparison.
HRESULT ThrownBy(void (*format)()) {
    try {
        format();
    } catch (const CAtlException& e) {
        return e;
    }
    return S_OK;
}

}  // namespace

TEST(CStringLoad, CopiesTheEntryWholeWithPlaceholdersAndLineBreaks) {
    CString text;
    ASSERT_TRUE(text.LoadString(IDS_TO));
    EXPECT_STREQ(L"To %1", text);
    ASSERT_TRUE(text.LoadString(IDS_HINT_TAIL));
    EXPECT_STREQ(L" text, images or files here to send them to your friends.", text);
    ASSERT_TRUE(text.LoadString(IDS_CLIPBOARD_UNSUPPORTED));
    EXPECT_STREQ(L"The type of item on the Clipboard is not currently supported by Dromlet.\r\n\r\n"
                 L"Do you want to submit a bug report?", text);
}

TEST(CStringLoad, FirstAndLastEntriesOfABlock) {
    // 208 is entry 0 of block 14, 207 entry 15 of block 13.
    CString text;
    ASSERT_TRUE(text.LoadString(IDS_CLIPBOARD_ERROR));
    EXPECT_EQ(0, wcsncmp(text, L"There was an error", 18));
    ASSERT_TRUE(text.LoadString(IDS_CLIPBOARD_UNSUPPORTED));
    EXPECT_EQ(0, wcsncmp(text, L"The type of item", 16));
}

TEST(CStringLoad, MissingEntryLeavesTheStringEmpty) {
    // The string starts as "old", so an empty result shows that a failed load clears the earlier
    // text.
    for (UINT id : {199u, 234u, 1u, 65535u}) {
        CString text(L"old");
        EXPECT_FALSE(text.LoadString(id)) << id;
        EXPECT_TRUE(text.IsEmpty()) << id;
    }
}

TEST(CStringFormatMessage, ExpandsNumberedInserts) {
    CString text;
    text.FormatMessage(IDS_HEADING_IMAGE, 640u, 480u);
    EXPECT_STREQ(L"Image: 640x480", text);
    text.FormatMessage(IDS_PROGRESS_RECEIVED, 12u, 3u);
    EXPECT_STREQ(L"12.3% recvd", text);
    text.FormatMessage(IDS_ABOUT, 1u, 0u, L'b');
    EXPECT_STREQ(L"Dromlet 1.0b\r\nShare items easily with your friends: just Copy some text, an image or "
                 L"even a file and Paste it in Dromlet!", text);
}

TEST(CStringFormatMessage, InsertsAreTakenLiterally) {
    CString text;
    text.FormatMessage(IDS_HEADING_FILE, L"100%% %1 %2!u! done.txt");
    EXPECT_STREQ(L"File: 100%% %1 %2!u! done.txt", text);
    text.FormatMessage(IDS_HEADING_FILE, CString(L"a.txt"));
    EXPECT_STREQ(L"File: a.txt", text);
}

TEST(CStringFormatMessage, NumbersFollowArgumentPositionNotTextOrder) {
    CString text;
    text.FormatMessage(L"%2 before %1", L"one", L"two");
    EXPECT_STREQ(L"two before one", text);
}

TEST(CStringFormatMessage, Failures) {
    EXPECT_EQ(E_INVALIDARG, ThrownBy([] { CString().FormatMessage(234u, L"x"); }));
    EXPECT_EQ(E_INVALIDARG, ThrownBy([] { CString().FormatMessage(199u); }));
    // An insert that the text names but the call does not give.
    EXPECT_EQ(E_OUTOFMEMORY, ThrownBy([] { CString().FormatMessage(L"%1!u"); }));
}

TEST(CStringBuffer, ReleaseBufferSetsTheLength) {
    CString text(L"abc");
    PWSTR buffer = text.GetBuffer(10);
    lstrcpyW(buffer, L"hello");
    text.ReleaseBuffer();
    EXPECT_STREQ(L"hello", text);
    EXPECT_EQ(5, text.GetLength());
    // The buffer still holds "hello" here. Releasing it with an explicit length of 2 cuts it to
    // "he" without looking for a terminator.
    text.GetBuffer(10);
    text.ReleaseBuffer(2);
    EXPECT_STREQ(L"he", text);
}

TEST(CStringValue, KeepsEmbeddedNulsAndCopies) {
    // The explicit count of 3 takes in the NUL and the 'b' after it. Appending "c" gives length 4
    // with 'c' at index 3, and the BSTR must report 4 too.
    CString text(L"a\0b", 3);
    EXPECT_EQ(3, text.GetLength());
    CString copy = text + CString(L"c");
    EXPECT_EQ(4, copy.GetLength());
    EXPECT_EQ(L'c', copy.GetAt(3));
    BSTR b = copy.AllocSysString();
    EXPECT_EQ(4u, SysStringLen(b));
    SysFreeString(b);
    EXPECT_TRUE(CString(static_cast<PCWSTR>(nullptr)).IsEmpty());
}
