// What the file item and file view tests share: a folder of the test's own
// for dropped files, the receiving folder, the item's list entry as the
// host reads it back, and items made the way the chains make them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "items/fileitem.h"
#include "tests/engine/scriptedstream.h"
#include "tests/items/testdata.h"
#include "tests/items/itemtest.h"

class FileItemTest : public HostTest {
public:
    struct Entry {
        std::wstring heading, snippet, status, subtitle;
        bool smallImage = false, largeImage = false;
    };
    // The menu's entries as "&Open*" (default), "&Copy", "-" (separator),
    // each with its id.
    struct MenuEntry {
        std::wstring text;
        UINT id;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    // The temporary folder, with its final backslash: where received files go.
    static std::wstring TempFolder();
    // A file of the test's folder holding bytes; its full path.
    std::wstring MakeFile(const std::wstring& name, const std::string& bytes);
    static std::string ReadAll(const std::wstring& path);
    static bool Exists(const std::wstring& path);
    // A text unique to this run, for received titles that must not meet
    // files of another run or another test program in the temporary folder.
    static std::wstring Unique(const std::wstring& title);

    // A drop of the named files through the file importer; its answer in hr.
    static CComPtr<ISharedItem> Drop(const std::vector<std::wstring>& paths, HRESULT* hr = nullptr,
                                     bool quiet = false);
    // A received "file" description; the stream goes to the item.
    static CComPtr<ISharedItem> Receive(const std::string& title, const std::string& size,
                                        p2p::StreamInterface* stream, IUnknown* sender = nullptr);
    static CFileItem* Object(ISharedItem* item) { return static_cast<CFileItem*>(item); }

    static std::wstring PathOf(ISharedItem* item) { return Object(item)->Path().GetString(); }
    static std::wstring TitleOf(ISharedItem* item) { return Object(item)->Title().GetString(); }

    static Entry ReadEntry(IUnknown* item);

    static std::vector<MenuEntry> MenuOf(IUnknown* item, UINT flags, UINT firstId = 1000);
    static HRESULT Invoke(IUnknown* item, UINT offset);

    std::wstring m_folder;  // the test's own, with its final backslash
};

// A drop list (DROPFILES, wide names) as the bytes of a CF_HDROP block.
std::string DropList(const std::vector<std::wstring>& names);
// A stream that the tests script and whose deletion they see.
CScriptedStream* NewStream(bool* deleted = nullptr);
std::vector<char> Bytes(const std::string& text);
