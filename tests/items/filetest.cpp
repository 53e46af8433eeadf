/*
 * Gives each test a folder of its own, makes shared items from a drop list or a received XML
 * description, and reads back what such an item shows in its list entry and menu. SetUp has to run
 * before MakeFile, which appends names to m_folder. A test must let go of its items before
 * TearDown, which expects the host module to be free to unload. The helpers that return values
 * check with EXPECT, since ASSERT needs a void function, so they go on after a failed check.
 */
#include "tests/items/filetest.h"

#include <shlobj.h>

#include "classlib/utf8conversion.h"
#include "items/descriptionnames.h"
#include "p2p/xml/xmlelement.h"
#include "tests/common/filebytes.h"
#include "tests/common/messagepump.h"

void FileItemTest::SetUp() {
    HostTest::SetUp();
    static int s_tests = 0;
    // Unique gives the same text throughout one process, so the counter is what separates its
    // tests: the first folder ends in "-1\".
    m_folder = TempFolder() + Unique(L"dromlet-items") + L"-" + std::to_wstring(++s_tests) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
}

void FileItemTest::TearDown() {
    // The save dialog makes the folder it saved in the current one.
    SetCurrentDirectoryW(TempFolder().c_str());
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((m_folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Skipping directories also passes over the "." and ".." entries that the search
            // finds.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((m_folder + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // RemoveDirectoryW takes only an empty folder, so it comes after the files are deleted and the
    // search handle is closed.
    RemoveDirectoryW(m_folder.c_str());
    // A view lets go of itself from the message loop after a menu.
    PumpUntil([] { return HostCanUnloadNow() == S_OK; }, 2000);
    EXPECT_EQ(S_OK, HostCanUnloadNow());
    HostTest::TearDown();
}

std::wstring FileItemTest::TempFolder() {
    WCHAR folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

std::wstring FileItemTest::Unique(const std::wstring& title) {
    // Made at the first call and kept, so titles of one run share a suffix; the tick count tells
    // apart runs that got the same process id.
    static const std::wstring run = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
    return title + L"-" + run;
}

std::wstring FileItemTest::MakeFile(const std::wstring& name, const std::string& bytes) {
    const std::wstring path = m_folder + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

std::string FileItemTest::ReadAll(const std::wstring& path) {
    return ReadWholeFile(path).value_or("<missing>");
}

bool FileItemTest::Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

CComPtr<ISharedItem> FileItemTest::Drop(const std::vector<std::wstring>& paths, HRESULT* hr, bool quiet) {
    CTestData* offer = nullptr;
    CComPtr<IDataObject> data = CTestData::Make(&offer);
    // No paths means a data object without any CF_HDROP, which is not the same as a drop list with
    // no names.
    if (!paths.empty()) offer->Offer(CF_HDROP, DropList(paths));
    ISharedItem* made = nullptr;
    const HRESULT answer = CreateFileItemFromData(data, quiet, &made);
    if (hr) *hr = answer;
    return CComPtr<ISharedItem>(made);  // the chain's reference
}

CComPtr<ISharedItem> FileItemTest::Receive(const std::string& title, const std::string& size,
                                           p2p::StreamInterface* stream, IUnknown* sender) {
    p2p::XmlElement description(QN_FILE);
    description.SetAttr(QN_TITLE, title);
    description.SetAttr(QN_FILE_SIZE, size);
    ISharedItem* made = nullptr;
    EXPECT_EQ(S_OK, CreateFileItemFromXml(sender, &description, stream, &made));
    return CComPtr<ISharedItem>(made);
}

FileItemTest::Entry FileItemTest::ReadEntry(IUnknown* item) {
    Entry entry;
    CComPtr<IHostContentItemState> state;
    CComPtr<IContentItem> content;
    EXPECT_EQ(S_OK, item->QueryInterface(IID_IHostContentItemState, reinterpret_cast<void**>(&state)));
    EXPECT_EQ(S_OK, item->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&content)));
    // If either interface is missing, the caller gets an empty entry after the failed check
    // instead of a call through a null pointer.
    if (!state || !content) return entry;
    CComBSTR heading, snippet, status, subtitle;
    content->GetHeading(&heading);
    state->GetSnippet(&snippet);
    state->GetStatus(&status);
    state->GetSubtitle(&subtitle);
    // A null BSTR cannot become a std::wstring, so a text that was not set reads as empty.
    entry.heading = heading ? static_cast<BSTR>(heading) : L"";
    entry.snippet = snippet ? static_cast<BSTR>(snippet) : L"";
    entry.status = status ? static_cast<BSTR>(status) : L"";
    entry.subtitle = subtitle ? static_cast<BSTR>(subtitle) : L"";
    CComPtr<IPicture> small, large;
    state->GetImages(&small, &large);
    entry.smallImage = small != nullptr;
    entry.largeImage = large != nullptr;
    return entry;
}

std::vector<FileItemTest::MenuEntry> FileItemTest::MenuOf(IUnknown* item, UINT flags, UINT firstId) {
    std::vector<MenuEntry> entries;
    CComPtr<IContextMenu> menu;
    EXPECT_EQ(S_OK, item->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)));
    HMENU popup = CreatePopupMenu();
    EXPECT_EQ(S_OK, menu->QueryContextMenu(popup, 0, firstId, firstId + 100, flags));
    const UINT defaultId = GetMenuDefaultItem(popup, FALSE, 0);
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        WCHAR text[64] = {};
        // Built anew in every round because GetMenuItemInfoW writes the text's length into cch,
        // which must hold the buffer's size before the next call.
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID;
        info.dwTypeData = text;
        info.cch = ARRAYSIZE(text);
        GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info);
        std::wstring label = (info.fType & MFT_SEPARATOR) ? L"-" : text;
        if (info.wID == defaultId && !(info.fType & MFT_SEPARATOR)) label += L"*";
        entries.push_back({label, info.wID});
    }
    DestroyMenu(popup);
    return entries;
}

HRESULT FileItemTest::Invoke(IUnknown* item, UINT offset) {
    // The command goes in as an offset from the menu's first id, not as the id: entry 1002 of a
    // menu that starts at 1000 is offset 2.
    return InvokeCommand(item, MAKEINTRESOURCEA(offset));
}

CScriptedStream* NewStream(bool* deleted) {
    return new CScriptedStream(deleted);
}

std::vector<char> Bytes(const std::string& text) {
    return std::vector<char>(text.begin(), text.end());
}

std::string DropList(const std::vector<std::wstring>& names) {
    DROPFILES header = {};
    // pFiles is the distance from the start of the block to the names, which follow the header
    // directly.
    header.pFiles = sizeof(header);
    header.fWide = TRUE;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    // Adding 1 to the size copies the name's closing zero too. For "a" and "bc" that is 4 + 6
    // bytes, and the list's end adds 2 more.
    for (const std::wstring& name : names)
        bytes.append(reinterpret_cast<const char*>(name.c_str()), (name.size() + 1) * sizeof(WCHAR));
    bytes.append(sizeof(WCHAR), '\0');  // the empty name that ends the list
    return bytes;
}
