// CFileItem on the real host ContentItemHelper: import from a drop, the
// description, sending and receiving through a scripted stream, the menus
// of each mode, hostile received titles, and removal's clean-up.
#include "tests/items/filetest.h"

#include <shlobj.h>

#include <memory>
#include <set>

#include "classlib/utf8conversion.h"
#include "items/descriptionnames.h"
#include "p2p/xml/xmlelement.h"
#include "tests/common/modalanswer.h"
#include "tests/common/shelllog.h"

namespace {

using Menu = std::vector<std::wstring>;

Menu Texts(const std::vector<FileItemTest::MenuEntry>& entries) {
    Menu texts;
    for (const auto& entry : entries) texts.push_back(entry.text);
    return texts;
}

const Menu kIdleMenu = {L"&Open*", L"&Copy", L"&Save...", L"-", L"&Remove"};
const Menu kSendingMenu = {L"&Open*", L"&Copy", L"&Save...", L"-", L"&Cancel"};
const Menu kContentMenu = {L"&Open*", L"&Copy", L"&Save..."};
const Menu kReceivingMenu = {L"&Cancel"};

std::wstring FolderOf(const std::wstring& path) {
    return path.substr(0, path.rfind(L'\\') + 1);
}

// A file of `size` bytes that takes no room: only its end is written.
bool MakeSparseFile(const std::wstring& path, ULONGLONG size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);  // where supported
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return sized;
}

class FileItem : public FileItemTest {};

}  // namespace

TEST_F(FileItem, ADroppedFileIsListedUnderItsOwnNameWithItsImagesAndNoStatus) {
    const std::wstring path = MakeFile(L"Report.txt", "content");
    const CComPtr<ISharedItem> item = Drop({m_folder + L"REPORT.TXT"});
    ASSERT_TRUE(item);
    const Entry entry = ReadEntry(item);
    EXPECT_EQ(L"File: Report.txt", entry.heading);  // as the file system spells it
    EXPECT_EQ(L"Report.txt", entry.snippet);
    EXPECT_EQ(L"", entry.status);
    EXPECT_EQ(L"", entry.subtitle);
    EXPECT_TRUE(entry.smallImage);
    EXPECT_TRUE(entry.largeImage);
    EXPECT_EQ(ModeIdle, Object(item)->Mode());
    EXPECT_EQ(Texts(MenuOf(item, CMF_NORMAL)), kIdleMenu);
}

TEST_F(FileItem, DescribeAnnouncesTitleAndSizeOverATunnel) {
    MakeFile(L"naïve.txt", "0123456789");
    const CComPtr<ISharedItem> item = Drop({m_folder + L"naïve.txt"});
    ASSERT_TRUE(item);
    p2p::XmlElement* raw = nullptr;
    bool needsTunnel = false;
    ASSERT_EQ(S_OK, item->Describe(nullptr, &raw, &needsTunnel));
    std::unique_ptr<p2p::XmlElement> description(raw);
    EXPECT_TRUE(needsTunnel);
    EXPECT_TRUE(description->Name() == QN_FILE);
    EXPECT_EQ("na\xC3\xAFve.txt", description->Attr(QN_TITLE));
    EXPECT_EQ("10", description->Attr(QN_FILE_SIZE));
    EXPECT_EQ(L" (starting)", ReadEntry(item).status);
}

TEST_F(FileItem, DropsThatAreNotOneFileAreRefused) {
    const std::wstring a = MakeFile(L"a.txt", "a");
    const std::wstring b = MakeFile(L"b.txt", "b");
    CreateDirectoryW((m_folder + L"sub").c_str(), nullptr);
    struct Case {
        const char* what;
        std::vector<std::wstring> names;
        bool quiet;
        HRESULT answer;
        bool message;
    } cases[] = {
        {"two files", {a, b}, false, S_FALSE, true},
        {"a folder", {m_folder + L"sub"}, false, S_FALSE, true},
        {"two files, quietly", {a, b}, true, S_FALSE, false},
        {"a folder, quietly", {m_folder + L"sub"}, true, S_FALSE, false},
        {"no files at all", {}, false, DV_E_FORMATETC, false},
        {"a file that is gone", {m_folder + L"gone.txt"}, false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false},
    };
    for (const Case& c : cases) {
        CModalAnswer box(IDOK);
        HRESULT hr = E_UNEXPECTED;
        EXPECT_FALSE(Drop(c.names, &hr, c.quiet)) << c.what;
        EXPECT_EQ(c.answer, hr) << c.what;
        EXPECT_EQ(c.message ? 1 : 0, box.Shown()) << c.what;
        if (c.message) {
            EXPECT_EQ(L"Dromlet", box.Caption());
            EXPECT_EQ(L"Sorry, you can only share one file at a time.", box.Text());
        }
    }
    RemoveDirectoryW((m_folder + L"sub").c_str());
}

// The description and the transfer count in 32 bits: from 4 GB on a file
// would reach the friend short and look complete there.
TEST_F(FileItem, AFileOf4GbOrMoreIsRefusedAndOneUnder4GbIsDescribedWithItsSignedSize) {
    const std::wstring huge = m_folder + L"huge.bin";
    const std::wstring exact = m_folder + L"exact.bin";
    const std::wstring large = m_folder + L"large.bin";
    ASSERT_TRUE(MakeSparseFile(huge, 0x100000000ULL + 10));
    ASSERT_TRUE(MakeSparseFile(exact, 0x100000000ULL));
    ASSERT_TRUE(MakeSparseFile(large, 3000000000ULL));
    for (const std::wstring& path : {huge, exact}) {
        CModalAnswer box(IDOK);
        HRESULT hr = E_UNEXPECTED;
        EXPECT_FALSE(Drop({path}, &hr));
        EXPECT_EQ(S_FALSE, hr);
        EXPECT_EQ(1, box.Shown());
        EXPECT_EQ(L"Dromlet", box.Caption());
        EXPECT_EQ(L"Sorry, Dromlet can only share files smaller than 4 GB.", box.Text());
    }
    {
        CModalAnswer box(IDOK);
        HRESULT hr = E_UNEXPECTED;
        EXPECT_FALSE(Drop({huge}, &hr, true));
        EXPECT_EQ(S_FALSE, hr);
        EXPECT_EQ(0, box.Shown());
    }
    const CComPtr<ISharedItem> item = Drop({large});
    ASSERT_TRUE(item);
    p2p::XmlElement* raw = nullptr;
    bool needsTunnel = false;
    ASSERT_EQ(S_OK, item->Describe(nullptr, &raw, &needsTunnel));
    std::unique_ptr<p2p::XmlElement> description(raw);
    EXPECT_EQ("-1294967296", description->Attr(QN_FILE_SIZE));  // the friend's atoi gives the same 32 bits
}

TEST_F(FileItem, SendMovesTheFileShowsTheFriendAndFinishes) {
    MakeFile(L"data.bin", "file content");
    CComPtr<IFriend> bob = CTestFriend::Make(L"Bob");
    const CComPtr<ISharedItem> item = Drop({m_folder + L"data.bin"});
    ASSERT_TRUE(item);
    bool deleted = false;
    CScriptedStream* stream = NewStream(&deleted);
    ASSERT_EQ(S_OK, item->Send(bob, nullptr, stream));
    EXPECT_EQ(L"To Bob", ReadEntry(item).subtitle);
    EXPECT_EQ(ModeSending, Object(item)->Mode());
    EXPECT_EQ(Texts(MenuOf(item, CMF_NORMAL)), kSendingMenu);
    EXPECT_EQ(Texts(MenuOf(item, CMF_DETAILSVIEW)), kContentMenu);

    stream->m_writes.push_back(StreamStep::AcceptUpTo(100));
    stream->Fire(p2p::SE_WRITE);
    EXPECT_EQ(Bytes("file content"), stream->m_accepted);
    EXPECT_EQ(L" (finished)", ReadEntry(item).status);
    EXPECT_EQ(Texts(MenuOf(item, CMF_NORMAL)), kIdleMenu);
    EXPECT_FALSE(deleted);  // kept, closed, until the item goes
}

TEST_F(FileItem, SendOfAFileThatCannotBeOpenedFailsAndLeavesTheStreamWithTheCaller) {
    const std::wstring path = MakeFile(L"vanishing.txt", "x");
    const CComPtr<ISharedItem> item = Drop({path});
    ASSERT_TRUE(item);
    DeleteFileW(path.c_str());
    bool deleted = false;
    std::unique_ptr<CScriptedStream> stream(NewStream(&deleted));
    EXPECT_EQ(E_FAIL, item->Send(CTestFriend::Make(L"Bob"), nullptr, stream.get()));
    EXPECT_EQ(L" (error)", ReadEntry(item).status);
    EXPECT_EQ(Texts(MenuOf(item, CMF_NORMAL)), kIdleMenu);
    EXPECT_FALSE(deleted);
}

TEST_F(FileItem, AReceivedFileArrivesInTheTemporaryFolderAndGoesWithTheItem) {
    CComPtr<IFriend> alice = CTestFriend::Make(L"Alice");
    const std::wstring title = Unique(L"received") + L".txt";
    bool deleted = false;
    CScriptedStream* stream = NewStream(&deleted);
    CComPtr<ISharedItem> item = Receive(Utf8FromWide(title), "5", stream, alice);
    ASSERT_TRUE(item);
    const std::wstring path = PathOf(item);
    EXPECT_EQ(TempFolder() + title, path);
    Entry entry = ReadEntry(item);
    EXPECT_EQ(L"File: " + title, entry.heading);
    EXPECT_EQ(L"From Alice", entry.subtitle);
    EXPECT_EQ(L" (starting)", entry.status);
    EXPECT_EQ(Texts(MenuOf(item, CMF_NORMAL)), kReceivingMenu);
    EXPECT_TRUE(MenuOf(item, CMF_DETAILSVIEW).empty());
    EXPECT_EQ(S_OK, Object(item)->Open());  // nothing to open yet

    stream->m_reads.push_back(StreamStep::DeliverBytes(Bytes("hello")));
    stream->Fire(p2p::SE_READ);
    EXPECT_EQ(L" (finished)", ReadEntry(item).status);
    EXPECT_EQ("hello", ReadAll(path));
    EXPECT_EQ(Texts(MenuOf(item, CMF_NORMAL)), kIdleMenu);

    CTestContainer* container = nullptr;
    CComPtr<IItemContainer> site = CTestContainer::Make(&container);
    container->List(item);
    item.Release();
    EXPECT_EQ(S_OK, Invoke(container->m_listed.at(0), CMD_REMOVE_OR_CANCEL));
    EXPECT_TRUE(container->m_listed.empty());
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(deleted);
}

TEST_F(FileItem, ATakenTitleGetsTheFirstFreeCounterAndTheUnfinishedFileGoesWithTheItem) {
    const std::wstring title = Unique(L"taken") + L".pdf";
    const std::wstring first = TempFolder() + title;
    const std::wstring second = TempFolder() + L"(2)" + title;
    for (const std::wstring& path : {first, second}) CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    bool deleted = false;
    CComPtr<ISharedItem> item = Receive(Utf8FromWide(title), "100", NewStream(&deleted));
    ASSERT_TRUE(item);
    const std::wstring third = TempFolder() + L"(3)" + title;
    EXPECT_EQ(third, PathOf(item));
    EXPECT_EQ(L"File: " + title, ReadEntry(item).heading);  // the title, not the counter
    EXPECT_TRUE(Exists(third));
    item.Release();  // Cancel while receiving: the removal's release
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(Exists(third));
    EXPECT_TRUE(Exists(first));
    EXPECT_TRUE(Exists(second));
    DeleteFileW(first.c_str());
    DeleteFileW(second.c_str());
}

// Whatever the title, the file is created in the temporary folder itself,
// under the safe name that the item shows (receivedfilename_test.cpp has
// the mapping in detail).
TEST_F(FileItem, HostileReceivedTitlesLandInTheTemporaryFolderUnderTheShownName) {
    const std::wstring u = Unique(L"");
    const struct {
        std::wstring title, shown;
    } cases[] = {
        {L"..\\..\\Windows\\evil" + u + L".txt", L"evil" + u + L".txt"},
        {L"C:\\Windows\\system32\\drivers\\etc\\hosts" + u, L"hosts" + u},
        {L"../../up" + u + L".txt", L"up" + u + L".txt"},
        {L"\\\\server\\share\\unc" + u, L"unc" + u},
        {L"CON", L"_CON"},
        {L"nul.txt", L"_nul.txt"},
        {L"COM3.log", L"_COM3.log"},
        {L"LPT1", L"_LPT1"},
        {L"", L"file"},
        {L"..", L"file"},
        {L"trailing" + u + L". . .", L"trailing" + u},
        {L"r<e>s\"e|r?v*e" + u + L".txt", L"r_e_s_e_r_v_e" + u + L".txt"},
        {L"ctl\x01\x1b" + u + L".txt", L"ctl__" + u + L".txt"},
        {L"photo" + u + L"\u202Egpj.exe", L"photo" + u + L"_gpj.exe"},
        {std::wstring(300, L'y') + u + L".doc", L""},
    };
    for (const auto& c : cases) {
        bool deleted = false;
        CComPtr<ISharedItem> item = Receive(Utf8FromWide(c.title), "1", NewStream(&deleted));
        ASSERT_TRUE(item);
        const std::wstring path = PathOf(item);
        const std::wstring shown = TitleOf(item);
        EXPECT_EQ(TempFolder(), FolderOf(path)) << path;
        EXPECT_TRUE(Exists(path)) << path;
        EXPECT_LT(path.size(), static_cast<size_t>(MAX_PATH));
        // The file's name is the shown name, after a counter when taken.
        const std::wstring name = path.substr(TempFolder().size());
        EXPECT_EQ(shown, name.substr(name.size() - shown.size())) << name;
        EXPECT_TRUE(name == shown || name[0] == L'(') << name;
        EXPECT_EQ(L"File: " + shown, ReadEntry(item).heading);
        if (!c.shown.empty()) {
            EXPECT_EQ(c.shown, shown);
        } else {
            EXPECT_EQ(L".doc", shown.substr(shown.size() - 4));
            EXPECT_EQ(std::wstring(10, L'y'), shown.substr(0, 10));
        }
        item.Release();
        EXPECT_FALSE(Exists(path)) << path;
    }
}

TEST_F(FileItem, AStreamThatCarriesOtherThanTheAnnouncedSizeEndsInAnErrorAndNeverWritesMore) {
    const struct {
        const char* size;
        std::string bytes;
        bool closes;
        const wchar_t* status;
        std::string written;
    } cases[] = {
        {"10", "12345", true, L" (error)", "12345"},  // fewer, then the sender's close
        {"4", "123456", false, L" (error)", ""},       // more than announced: not a byte past it
        {"6", "123456", false, L" (finished)", "123456"},
        {" +3xyz", "abc", false, L" (finished)", "abc"},  // read as atoi reads it
        {"none", "", false, L" (finished)", ""},          // no digits: 0 bytes
        {"none", "a", false, L" (error)", ""},
    };
    for (const auto& c : cases) {
        CScriptedStream* stream = NewStream();
        CComPtr<ISharedItem> item = Receive(Utf8FromWide(Unique(L"sized")), c.size, stream);
        ASSERT_TRUE(item);
        if (!c.bytes.empty()) stream->m_reads.push_back(StreamStep::DeliverBytes(Bytes(c.bytes)));
        if (c.closes) stream->m_reads.push_back(StreamStep::Ended());
        stream->Fire(p2p::SE_READ);
        EXPECT_EQ(c.status, ReadEntry(item).status) << c.size;
        EXPECT_EQ(c.written, ReadAll(PathOf(item))) << c.size;
    }
}

TEST_F(FileItem, AReceivingFileThatCannotBeCreatedIsListedInErrorAndItsStreamEndsAtOnce) {
    WCHAR saved[MAX_PATH] = {};
    const DWORD had = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", L"C:\\no-such-folder-of-dromlet\\");
    bool deleted = false;
    CComPtr<ISharedItem> item = Receive("report.txt", "5", NewStream(&deleted));
    SetEnvironmentVariableW(L"TMP", had ? saved : nullptr);
    ASSERT_TRUE(item);
    const Entry entry = ReadEntry(item);
    EXPECT_EQ(L" (error)", entry.status);
    EXPECT_EQ(L"File: report.txt", entry.heading);
    EXPECT_EQ(ModeIdle, Object(item)->Mode());
    EXPECT_EQ(E_FAIL, Object(item)->Open());
    // Nothing will read it, so the sender's transfer ends now, not at a stall.
    EXPECT_TRUE(deleted);
}

TEST_F(FileItem, ADescriptionThatIsNotAFileWithTitleSizeAndStreamIsInvalid) {
    bool deleted = false;
    std::unique_ptr<CScriptedStream> stream(NewStream(&deleted));
    p2p::XmlElement complete(QN_FILE), image(QN_IMAGE), noTitle(QN_FILE), noSize(QN_FILE);
    for (p2p::XmlElement* e : {&complete, &image}) {
        e->SetAttr(QN_TITLE, "a.txt");
        e->SetAttr(QN_FILE_SIZE, "1");
    }
    noTitle.SetAttr(QN_FILE_SIZE, "1");
    noSize.SetAttr(QN_TITLE, "a.txt");
    const struct {
        const p2p::XmlElement* element;
        p2p::StreamInterface* stream;
    } cases[] = {{&complete, nullptr}, {&image, stream.get()}, {&noTitle, stream.get()}, {&noSize, stream.get()}};
    for (const auto& c : cases) {
        ISharedItem* item = reinterpret_cast<ISharedItem*>(0x1);
        EXPECT_EQ(E_INVALIDARG, CreateFileItemFromXml(nullptr, c.element, c.stream, &item));
        EXPECT_EQ(nullptr, item);
    }
    EXPECT_FALSE(deleted);
}

TEST_F(FileItem, RemovingADroppedFileNeverDeletesIt) {
    const std::wstring path = MakeFile(L"mine.txt", "keep me");
    CComPtr<ISharedItem> item = Drop({path});
    ASSERT_TRUE(item);
    item.Release();
    EXPECT_EQ("keep me", ReadAll(path));
}

TEST_F(FileItem, CopyPlacesOneWideNameOnTheClipboard) {
    const std::wstring path = MakeFile(L"copied.txt", "x");
    const CComPtr<ISharedItem> item = Drop({path});
    ASSERT_TRUE(item);
    EXPECT_EQ(S_OK, Invoke(item, CMD_COPY));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_HDROP);
    ASSERT_TRUE(data);
    auto* header = static_cast<DROPFILES*>(GlobalLock(data));
    ASSERT_TRUE(header);
    EXPECT_EQ(20u, header->pFiles);
    EXPECT_TRUE(header->fWide);
    const auto* names = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(header) + header->pFiles);
    EXPECT_EQ(path, std::wstring(names));
    EXPECT_EQ(L'\0', names[path.size() + 1]);  // the list holds that one name
    GlobalUnlock(data);
    EmptyClipboard();
    CloseClipboard();
}

namespace {

// Answers this thread's save dialog from a timer that its loop dispatches:
// notes the preset name and the file type shown, types `path` into the
// name box and presses Save; a box asking to replace a file gets Yes.
class CSaveAnswer {
public:
    explicit CSaveAnswer(std::wstring path) : m_path(std::move(path)) {
        s_current = this;
        m_timer = SetTimer(nullptr, 0, 30, OnTimer);
    }
    ~CSaveAnswer() {
        KillTimer(nullptr, m_timer);
        s_current = nullptr;
    }

    std::wstring m_preset, m_fileType;
    int m_dialogs = 0, m_boxes = 0;

private:
    static constexpr int kFileTypeCombo = 0x470;  // cmb1
    static constexpr int kFileNameCombo = 0x47C;  // cmb13
    static constexpr int kFileNameEdit = 0x480;   // edt1

    static std::wstring Text(HWND dialog, int id) {
        WCHAR text[MAX_PATH] = {};
        GetDlgItemTextW(dialog, id, text, MAX_PATH);
        return text;
    }
    static BOOL CALLBACK Answer(HWND window, LPARAM /*param*/) {
        WCHAR name[16] = {};
        GetClassNameW(window, name, 16);
        if (!IsWindowVisible(window) || !IsWindowEnabled(window) || lstrcmpW(name, L"#32770") != 0) return TRUE;
        CSaveAnswer* self = s_current;
        if (!self || self->m_answered.count(window)) return TRUE;
        self->m_answered.insert(window);
        int button = IDYES;
        if (GetDlgItem(window, kFileNameCombo) || GetDlgItem(window, kFileNameEdit)) {
            const int box = GetDlgItem(window, kFileNameCombo) ? kFileNameCombo : kFileNameEdit;
            ++self->m_dialogs;
            self->m_preset = Text(window, box);
            self->m_fileType = Text(window, kFileTypeCombo);
            SetDlgItemTextW(window, box, self->m_path.c_str());
            button = IDOK;
        } else {
            ++self->m_boxes;
        }
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
        return TRUE;
    }
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), Answer, 0); }

    static inline CSaveAnswer* s_current = nullptr;
    std::wstring m_path;
    UINT_PTR m_timer = 0;
    std::set<HWND> m_answered;
};

}  // namespace

TEST_F(FileItem, SaveOffersTheTitleAndAllFilesAndCopiesOverAnExistingFileOnceConfirmed) {
    const std::wstring path = MakeFile(L"original.txt", "the content");
    const CComPtr<ISharedItem> item = Drop({path});
    ASSERT_TRUE(item);
    const std::wstring target = m_folder + L"saved copy.txt";
    {
        CSaveAnswer answer(target);
        EXPECT_EQ(S_OK, Invoke(item, CMD_SAVE));
        EXPECT_EQ(1, answer.m_dialogs);
        EXPECT_EQ(0, answer.m_boxes);
        EXPECT_EQ(L"original.txt", answer.m_preset);
        EXPECT_EQ(L"All Files (*.*)", answer.m_fileType);
    }
    EXPECT_EQ("the content", ReadAll(target));
    MakeFile(L"saved copy.txt", "older");
    {
        CSaveAnswer answer(target);
        EXPECT_EQ(S_OK, Invoke(item, CMD_SAVE));
        EXPECT_EQ(1, answer.m_boxes);  // the dialog's own question
    }
    EXPECT_EQ("the content", ReadAll(target));
}

TEST_F(FileItem, OpenHandsTheFileToTheShellExceptWhileItIsReceived) {
    CShellLog log;
    CComPtr<ISharedItem> receiving = Receive(Utf8FromWide(Unique(L"incoming") + L".txt"), "5", NewStream());
    ASSERT_TRUE(receiving);
    EXPECT_EQ(S_OK, Object(receiving)->Open());
    EXPECT_EQ(S_OK, Invoke(receiving, CMD_OPEN));

    const std::wstring path = MakeFile(L"open me.txt", "x");
    const CComPtr<ISharedItem> item = Drop({path});
    ASSERT_TRUE(item);
    EXPECT_EQ(S_OK, Invoke(item, CMD_OPEN));
    const std::vector<std::string> lines = log.WaitForLines(1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(Utf8FromWide(path))) << lines[0];
}
