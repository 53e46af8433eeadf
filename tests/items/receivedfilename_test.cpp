// The name a received title is written under: a table of hostile and
// harmless titles and the names they become.
#include "items/receivedfilename.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const wchar_t* title;
    const wchar_t* name;
};

const NameCase kCases[] = {
    // Harmless titles stay as they are.
    {L"report.pdf", L"report.pdf"},
    {L"Ünïcödé 名前.txt", L"Ünïcödé 名前.txt"},
    {L" leading blank.txt", L" leading blank.txt"},
    {L".profile", L".profile"},
    {L"CONFIG.SYS", L"CONFIG.SYS"},
    {L"COM10.txt", L"COM10.txt"},
    {L"LPT0", L"LPT0"},
    // Folders, drives and alternate streams go.
    {L"..\\..\\Windows\\win.ini", L"win.ini"},
    {L"C:\\Users\\bob\\secret.doc", L"secret.doc"},
    {L"/etc/passwd", L"passwd"},
    {L"file.txt:stream", L"stream"},
    {L"folder\\", L"file"},
    // Never empty, "." or "..", nor ending in dots or blanks.
    {L"", L"file"},
    {L".", L"file"},
    {L"..", L"file"},
    {L"...", L"file"},
    {L"   ", L"file"},
    {L"notes. . .", L"notes"},
    {L"name.txt  ", L"name.txt"},
    // Devices, with or without an extension, whatever their case.
    {L"CON", L"_CON"},
    {L"con.txt", L"_con.txt"},
    {L"Prn.tar.gz", L"_Prn.tar.gz"},
    {L"AUX ", L"_AUX"},
    {L"nul .log", L"_nul .log"},
    {L"COM1", L"_COM1"},
    {L"com9.exe", L"_com9.exe"},
    {L"LPT1.txt", L"_LPT1.txt"},
    {L"lpt9", L"_lpt9"},
    {L"COM\u00B9.txt", L"_COM\u00B9.txt"},
    {L"CONOUT$", L"_CONOUT$"},
    {L"dir\\CON.txt", L"_CON.txt"},
    {L"CON.", L"_CON"},
    // Characters that Windows refuses, and control characters.
    {L"a<b>c\"d|e?f*g.txt", L"a_b_c_d_e_f_g.txt"},
    {L"tab\there\r\n.txt", L"tab_here__.txt"},
    {L"nul\x01\x1F\x7F\x85.txt", L"nul____.txt"},
    // Bidirectional controls, which could show a program as a document.
    {L"invoice\u202Efdp.exe", L"invoice_fdp.exe"},
    {L"a\u202A\u202B\u202C\u202D.txt", L"a____.txt"},
    {L"b\u2066\u2067\u2068\u2069\u200E\u200F\u061C.txt", L"b_______.txt"},
};

TEST(ReceivedFileName, MapsEachTitleToASafeNameKeepingWhatCanBeKept) {
    for (const NameCase& c : kCases) EXPECT_EQ(std::wstring(c.name), SafeReceivedFileName(c.title)) << c.title;
}

TEST(ReceivedFileName, ALongTitleIsCutInItsStemAndKeepsItsExtension) {
    const std::wstring title = std::wstring(300, L'x') + L".docx";
    const std::wstring name = SafeReceivedFileName(title);
    EXPECT_EQ(kMaxFileNameLength, name.size());
    EXPECT_EQ(L".docx", name.substr(name.size() - 5));

    EXPECT_EQ(L"xxxxx.docx", SafeReceivedFileName(title, 10));
    // The cut never leaves half of a surrogate pair, nor a trailing dot.
    EXPECT_EQ(L"ab.txt", SafeReceivedFileName(L"ab\U0001F600\U0001F600.txt", 7));
    EXPECT_EQ(L"ab.txt", SafeReceivedFileName(L"ab. x.txt", 7));
    // An extension that leaves no room for a stem is cut like the rest.
    EXPECT_EQ(L"abcd", SafeReceivedFileName(L"abcdefgh.verylongextension", 4));
    EXPECT_EQ(L".verylong", SafeReceivedFileName(L".verylongextension", 9));
}

TEST(ReceivedFileName, ADeviceNameStaysSafeAfterTheCut) {
    EXPECT_EQ(L"_CO.txt", SafeReceivedFileName(L"CONX.txt", 7));
    EXPECT_EQ(L"_CO", SafeReceivedFileName(L"CON", 3));
    EXPECT_EQ(L"fi", SafeReceivedFileName(L"...", 2));
}

}  // namespace
