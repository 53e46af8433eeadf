// The image item on the real host ContentItemHelper: its list entry, the
// description and the temporary bitmap file (written once, read back with
// the same pixels), Copy, Save... through the real dialog, the menus of
// each state, the reader, and a received picture arriving over a scripted
// stream, whole, broken or not a picture at all.
#include "items/imageitem.h"

#include <commdlg.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "items/descriptionnames.h"
#include "items/itemfactory.h"
#include "p2p/xml/xmlelement.h"
#include "tests/common/shelllog.h"
#include "tests/engine/scriptedstream.h"
#include "tests/items/imagetest.h"
#include "tests/items/itemtest.h"
#include "tests/items/testdata.h"

namespace {

// Stream buffer iterators copy the bytes as they are, with no whitespace skipped. A file that
// cannot be opened gives an empty string.
std::string ReadFileBytes(const CString& path) {
    std::ifstream file(path.GetString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const CString& path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// A bitmap file read back the way another program would read it.
std::vector<uint32_t> PixelsOfFile(const CString& path, int* width, int* height) {
    // Width and height 0 without LR_DEFAULTSIZE keep the picture's size as the file states it, so
    // a wrong size in the file shows up in the comparison.
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    // A file that does not load gives no pixels and leaves width and height as they were, which is
    // why the callers set them to 0 first.
    if (!bitmap) return {};
    std::vector<uint32_t> pixels = ReadPixels(bitmap, width, height);
    DeleteObject(bitmap);
    return pixels;
}

// Answers the next save dialog of this thread: reads the file-type list,
// types `name` into the file-name box and presses Save.
class CSaveAnswer {
public:
    // A hook procedure gets no pointer of the caller's, so t_current carries the object and is set
    // before the hook goes in. The hook covers the constructing thread alone: the dialog has to
    // open on that thread while this object lives.
    explicit CSaveAnswer(const std::wstring& name) : m_name(name) {
        t_current = this;
        m_hook = SetWindowsHookExW(WH_CBT, OnCbt, nullptr, GetCurrentThreadId());
    }
    // Once the hook is gone no new dialog is noticed, and with t_current null a timer that fires
    // late returns without touching the dead object.
    ~CSaveAnswer() {
        UnhookWindowsHookEx(m_hook);
        t_current = nullptr;
    }

    int m_shown = 0;
    std::vector<std::wstring> m_types;  // the file-type list's entries

private:
    static constexpr int kFileTypes = 0x470;  // cmb1
    static constexpr int kFileName = 0x47C;   // cmb13

    static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam) {
        CSaveAnswer* self = t_current;
        HWND dialog = reinterpret_cast<HWND>(wParam);
        WCHAR className[16] = {};
        // The code is tested first because wParam is a window handle only for some hook codes.
        // "#32770" is the window class of system dialogs; a longer class name is cut to 15
        // characters and cannot match it. The m_dialog test keeps a later activation from starting
        // a second answer.
        if (code == HCBT_ACTIVATE && self && !self->m_dialog &&
            GetWindowThreadProcessId(dialog, nullptr) == GetCurrentThreadId() &&
            GetClassNameW(dialog, className, 16) && lstrcmpW(className, L"#32770") == 0) {
            ++self->m_shown;
            self->m_dialog = dialog;
            // The dialog fills its lists after it is activated: answer once
            // its own loop runs.
            SetTimer(nullptr, 0, 0, OnTimer);
        }
        // The activation is passed on rather than blocked; a nonzero answer here would keep the
        // dialog from becoming active.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static void CALLBACK OnTimer(HWND /*window*/, UINT /*msg*/, UINT_PTR id, DWORD /*time*/) {
        // A timer made by SetTimer repeats until it is killed, so this comes first and the answer
        // is given once.
        KillTimer(nullptr, id);
        CSaveAnswer* self = t_current;
        if (!self || !self->m_dialog) return;
        HWND types = GetDlgItem(self->m_dialog, kFileTypes);
        const int count = static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            WCHAR text[256] = {};
            SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            self->m_types.push_back(text);
        }
        SetDlgItemTextW(self->m_dialog, kFileName, self->m_name.c_str());
        // Posted, not sent, so this callback returns before the dialog handles the button and
        // closes. The file types were read above, while the list still existed.
        PostMessageW(self->m_dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }

    static inline CSaveAnswer* t_current = nullptr;
    std::wstring m_name;
    // Set at the first matching dialog and not cleared afterwards, so one object answers one
    // dialog and m_shown is 0 or 1.
    HWND m_dialog = nullptr;
    HHOOK m_hook = nullptr;
};

// While this lives, the temporary folder is one that does not exist, so no
// temporary file can be named or made.
class CNoTemporaryFolder {
public:
    // GetTempPathW looks at TMP first and then at TEMP, so both have to name the missing folder.
    // The change holds for the whole process, so tests keep this object in a narrow scope and
    // leave it before they need a real temporary file.
    CNoTemporaryFolder() {
        GetEnvironmentVariableW(L"TMP", m_tmp, MAX_PATH);
        GetEnvironmentVariableW(L"TEMP", m_temp, MAX_PATH);
        SetEnvironmentVariableW(L"TMP", L"C:\\no such folder\\anywhere");
        SetEnvironmentVariableW(L"TEMP", L"C:\\no such folder\\anywhere");
    }
    ~CNoTemporaryFolder() {
        SetEnvironmentVariableW(L"TMP", m_tmp);
        SetEnvironmentVariableW(L"TEMP", m_temp);
    }

private:
    WCHAR m_tmp[MAX_PATH] = {};
    WCHAR m_temp[MAX_PATH] = {};
};

class ImageItem : public HostTest {
protected:
    void TearDown() override {
        // Fails when an object of the module is still alive. The tests hold their items in local
        // pointers, which are released before TearDown runs.
        EXPECT_EQ(S_OK, HostCanUnloadNow());
        HostTest::TearDown();
    }

    static std::wstring Heading(IUnknown* item) {
        CComPtr<IContentItem> entry;
        EXPECT_EQ(S_OK, item->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry)));
        CComBSTR heading;
        if (entry) entry->GetHeading(&heading);
        return heading ? static_cast<BSTR>(heading) : L"";
    }
    static std::wstring Status(IUnknown* item) {
        CComPtr<IHostContentItemState> state;
        EXPECT_EQ(S_OK, item->QueryInterface(IID_IHostContentItemState, reinterpret_cast<void**>(&state)));
        CComBSTR status;
        if (state) state->GetStatus(&status);
        return status ? static_cast<BSTR>(status) : L"";
    }

    // The item's menu as "text" entries, "-" for a separator and a "*" before
    // the default; ids are checked against their offsets.
    static std::vector<std::wstring> Menu(IUnknown* item, UINT flags = 0) {
        CComPtr<IContextMenu> commands;
        EXPECT_EQ(S_OK, item->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&commands)));
        HMENU menu = CreatePopupMenu();
        EXPECT_EQ(S_OK, commands->QueryContextMenu(menu, 0, 1000, 0x7FFF, flags));
        std::vector<std::wstring> entries;
        const UINT defaultId = GetMenuDefaultItem(menu, FALSE, 0);
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            const UINT id = GetMenuItemID(menu, i);
            WCHAR text[64] = {};
            GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
            // Id 0 marks a separator here. It has to be handled before the subtraction below,
            // where 0 - 1000 would wrap round to a huge unsigned offset.
            if (id == 0) {
                entries.push_back(L"-");
                continue;
            }
            const UINT offset = id - 1000;
            // The text must fit the command behind the id: 1000 + CMD_COPY has to read "&Copy". An
            // offset that is none of these expects an empty text, so an unknown entry with a label
            // fails. Remove or Cancel is left out of the check because its label changes with the
            // item's state; the callers compare it.
            const std::wstring expected = offset == CMD_OPEN ? L"&Open" : offset == CMD_COPY ? L"&Copy"
                                        : offset == CMD_SAVE ? L"&Save..." : L"";
            if (offset != CMD_REMOVE_OR_CANCEL) {
                EXPECT_EQ(expected, text);
            }
            entries.push_back((id == defaultId ? L"*" : L"") + std::wstring(text));
        }
        DestroyMenu(menu);
        return entries;
    }

    static HRESULT Invoke(IUnknown* item, UINT offset) {
        // This reference keeps the item alive through a command that takes it out of its
        // container. It is gone when Invoke returns, so a test can check right afterwards that the
        // item's file went too.
        CComPtr<IContextMenu> menu;
        EXPECT_EQ(S_OK, item->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)));
        CMINVOKECOMMANDINFO info = {};
        info.cbSize = sizeof(info);
        info.lpVerb = MAKEINTRESOURCEA(offset);
        return menu->InvokeCommand(&info);
    }

    // The description of the item's first Describe, with its file.
    static std::unique_ptr<p2p::XmlElement> Describe(ISharedItem* item) {
        p2p::XmlElement* element = nullptr;
        bool tunnel = false;
        EXPECT_EQ(S_OK, item->Describe(nullptr, &element, &tunnel));
        EXPECT_TRUE(tunnel);
        // The caller of Describe owns the element, so it is wrapped at once. After a failure the
        // pointer is null, which the tests that read it check first.
        return std::unique_ptr<p2p::XmlElement>(element);
    }

    static std::unique_ptr<p2p::XmlElement> ImageElement(const char* width, const char* height, const char* size) {
        // A null argument leaves its attribute out altogether, which the reader must treat
        // differently from an attribute whose text is no number.
        auto element = std::make_unique<p2p::XmlElement>(QN_IMAGE);
        if (width) element->SetAttr(QN_WIDTH, width);
        if (height) element->SetAttr(QN_HEIGHT, height);
        if (size) element->SetAttr(QN_IMAGE_SIZE, size);
        return element;
    }

    // A received item over a scripted stream; the item owns the stream.
    static CComPtr<ISharedItem> Receive(const p2p::XmlElement& element, CScriptedStream* stream,
                                        IUnknown* sender = nullptr, CComObject<CImageItem>** object = nullptr) {
        ISharedItem* made = nullptr;
        EXPECT_EQ(S_OK, CreateImageItemFromXml(sender, &element, stream, &made));
        // The cast holds because the image reader makes this class. The raw pointer adds no
        // reference and is dead once the last CComPtr lets go, so tests copy FilePath() before
        // they release the item.
        if (object) *object = static_cast<CComObject<CImageItem>*>(made);
        return CComPtr<ISharedItem>(made);
    }
};

const std::vector<std::wstring> kPictureMenu = {L"*&Open", L"&Copy", L"&Save...", L"-", L"&Remove"};
// With CMF_DETAILSVIEW the menu loses its separator and the Remove or Cancel entry, whether or not
// a transfer is running.
const std::vector<std::wstring> kContentMenu = {L"*&Open", L"&Copy", L"&Save..."};

}  // namespace

TEST_F(ImageItem, APastedPictureIsListedWithItsSizeTheImageIconsAndNoStatus) {
    // A negative height in a bitmap header means that the rows run from the top down. It is not
    // part of the size, so both rounds must show 300x200 and not 300x-200.
    for (LONG height : {200L, -200L}) {  // bottom-up and top-down
        SCOPED_TRACE(height);
        CComObject<CImageItem>* object = nullptr;
        CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, 300, height}, &object);
        ASSERT_TRUE(item);
        EXPECT_EQ(L"Image: 300x200", Heading(item));
        EXPECT_EQ(L"", Status(item));
        // Importing writes no file. The path stays empty until Describe or Open needs one.
        EXPECT_TRUE(object->FilePath().IsEmpty());
        CComPtr<IHostContentItemState> state;
        ASSERT_EQ(S_OK, item->QueryInterface(IID_IHostContentItemState, reinterpret_cast<void**>(&state)));
        CComPtr<IPicture> small, large;
        ASSERT_EQ(S_OK, state->GetImages(&small, &large));
        ASSERT_TRUE(small && large);
        OLE_XSIZE_HIMETRIC smallWidth = 0, largeWidth = 0;
        small->get_Width(&smallWidth);
        large->get_Width(&largeWidth);
        EXPECT_LT(smallWidth, largeWidth);  // 16 and 32 pixels of icon 104
        EXPECT_EQ(kPictureMenu, Menu(item));
        EXPECT_EQ(kContentMenu, Menu(item, CMF_DETAILSVIEW));
    }
}

TEST_F(ImageItem, DataWithAPictureAndTextBecomesAPictureAndTextAloneIsNoPicture) {
    CTestData* data = nullptr;
    CComPtr<IDataObject> both = CTestData::Make(&data);
    data->Offer(CF_DIB, MakePackedDib({32, 0, BI_RGB, 4, 2}));
    data->OfferAnsi("some text");
    ISharedItem* made = nullptr;
    ASSERT_EQ(S_OK, CreateItemFromData(both, false, &made));
    CComPtr<ISharedItem> item;
    item.Attach(made);
    EXPECT_EQ(L"Image: 4x2", Heading(item));

    // Text only: the picture's importer passes on the data object's answer.
    CComPtr<IDataObject> text = CTestData::Make(&data);
    data->OfferAnsi("some text");
    made = nullptr;
    // The importer must hand back the data object's own error code and leave the result null.
    EXPECT_EQ(DV_E_FORMATETC, CreateImageItemFromData(text, false, &made));
    EXPECT_FALSE(made);
}

TEST_F(ImageItem, DescribeSavesABitmapFileOnceThatReadsBackWithTheSamePixels) {
    CComObject<CImageItem>* object = nullptr;
    CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, 300, 200}, &object);
    ASSERT_TRUE(item);
    // Read before Describe, so the file is compared with the picture as it was imported.
    const std::vector<uint32_t> picture = ReadPixels(object->Bitmap());

    std::unique_ptr<p2p::XmlElement> element = Describe(item);
    ASSERT_TRUE(element);
    EXPECT_EQ(QN_IMAGE, element->Name());
    EXPECT_EQ("300", element->Attr(QN_WIDTH));
    EXPECT_EQ("200", element->Attr(QN_HEIGHT));
    // Describe alone already moves the status to starting, before any Send.
    EXPECT_EQ(L" (starting)", Status(item));
    const CString path = object->FilePath();
    ASSERT_FALSE(path.IsEmpty());
    const std::string file = ReadFileBytes(path);
    // The size told to the receiver has to be the file's exact length, since a receiving item
    // takes that many bytes as the whole picture.
    EXPECT_EQ(std::to_string(file.size()), element->Attr(QN_IMAGE_SIZE));
    ASSERT_GE(file.size(), sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
    EXPECT_EQ("BM", file.substr(0, 2));
    int width = 0, height = 0;
    EXPECT_EQ(picture, PixelsOfFile(path, &width, &height));
    EXPECT_EQ(300, width);
    EXPECT_EQ(200, height);

    // A second Describe writes nothing: what stands in the file stays.
    { std::ofstream(path.GetString(), std::ios::binary | std::ios::trunc) << "marker"; }
    element = Describe(item);
    ASSERT_TRUE(element);
    // Still the length from the first save, although the file now holds the 6 bytes of "marker":
    // the size is remembered, not measured again.
    EXPECT_EQ(std::to_string(file.size()), element->Attr(QN_IMAGE_SIZE));
    EXPECT_EQ("marker", ReadFileBytes(path));
    EXPECT_EQ(path, object->FilePath());

    item.Release();  // the last reference: the temporary file goes with the item
    EXPECT_FALSE(FileExists(path));
}

TEST_F(ImageItem, OpenSavesTheFileForTheShellAndALaterDescribeUsesIt) {
    CShellLog shell;
    CComObject<CImageItem>* object = nullptr;
    CComPtr<ISharedItem> item = ImportImage({32, 0, BI_RGB, 30, 20}, &object);
    ASSERT_TRUE(item);
    ASSERT_EQ(S_OK, Invoke(item, CMD_OPEN));
    // The import left the path empty, so a path here shows that Open saved the file.
    const CString path = object->FilePath();
    ASSERT_FALSE(path.IsEmpty());
    const std::vector<std::string> lines = shell.WaitForLines(1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(".bmp"));
    const std::string file = ReadFileBytes(path);

    { std::ofstream(path.GetString(), std::ios::binary | std::ios::trunc) << "marker"; }
    std::unique_ptr<p2p::XmlElement> element = Describe(item);
    ASSERT_TRUE(element);
    // As after a first Describe, the file written for Open is used again: the marker survives and
    // the size is that of the saved picture, not 6.
    EXPECT_EQ(std::to_string(file.size()), element->Attr(QN_IMAGE_SIZE));
    EXPECT_EQ("marker", ReadFileBytes(path));
}

TEST_F(ImageItem, CopyPlacesTheDibOfThePictureOnTheClipboard) {
    CComObject<CImageItem>* object = nullptr;
    CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, 13, 5}, &object);
    ASSERT_TRUE(item);
    ASSERT_EQ(S_OK, Invoke(item, CMD_COPY));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL block = GetClipboardData(CF_DIB);
    ASSERT_TRUE(block);
    // The block belongs to the clipboard, so its bytes are copied while the clipboard is open and
    // the block is not freed here.
    const std::string dib(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
    GlobalUnlock(block);
    CloseClipboard();
    BITMAPINFOHEADER header = {};
    // Copied out with memcpy because the bytes of a string need not be aligned for the header's
    // fields.
    std::memcpy(&header, dib.data(), sizeof(header));
    EXPECT_EQ(32, header.biBitCount);  // the screen's depth under the null driver
    EXPECT_EQ(0u, header.biClrUsed);
    EXPECT_EQ(13, header.biWidth);
    EXPECT_EQ(5, header.biHeight);
    // Pasted back, it is the same picture.
    CComPtr<IDataObject> data = DibData(dib);
    ISharedItem* made = nullptr;
    ASSERT_EQ(S_OK, CreateImageItemFromData(data, false, &made));
    CComPtr<ISharedItem> pasted(made);
    // Pixels are compared, not bytes: the picture came in with 24 bits a pixel and went out with
    // 32, so the two blocks differ although the picture is the same.
    EXPECT_EQ(ReadPixels(object->Bitmap()), ReadPixels(static_cast<CComObject<CImageItem>*>(made)->Bitmap()));
}

TEST_F(ImageItem, SaveOffersBitmapsAddsTheExtensionAndLeavesTheItemsOwnFileAlone) {
    WCHAR folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // Chosen without an extension, so the ".bmp" of the saved file must have been added on the
    // way.
    const std::wstring chosen = std::wstring(folder) + L"dromlet saved picture";
    // A file left by an earlier run could otherwise pass for the one saved here.
    DeleteFileW((chosen + L".bmp").c_str());
    CComObject<CImageItem>* object = nullptr;
    CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, 30, 20}, &object);
    ASSERT_TRUE(item);
    {
        // The hook must be in place before the command runs, because Invoke does not return until
        // the dialog has been answered. The scope takes the hook out again.
        CSaveAnswer answer(chosen);
        EXPECT_EQ(S_OK, Invoke(item, CMD_SAVE));
        EXPECT_EQ(1, answer.m_shown);
        EXPECT_EQ(std::vector<std::wstring>{L"Bitmaps (*.bmp)"}, answer.m_types);
    }
    const CString saved = (chosen + L".bmp").c_str();
    int width = 0, height = 0;
    EXPECT_EQ(ReadPixels(object->Bitmap()), PixelsOfFile(saved, &width, &height));
    EXPECT_EQ(30, width);
    EXPECT_TRUE(object->FilePath().IsEmpty());  // the temporary file comes at the next Describe or Open
    item.Release();
    EXPECT_TRUE(FileExists(saved));  // a file the user chose is never deleted
    DeleteFileW(saved);
}

TEST_F(ImageItem, SendingMovesTheFileAndOffersCancelUntilItEnds) {
    CComPtr<IFriend> bob = CTestFriend::Make(L"Bob");
    CComObject<CImageItem>* object = nullptr;
    CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, 30, 20}, &object);
    ASSERT_TRUE(item);
    // Describe comes before Send because it writes the file that Send moves.
    std::unique_ptr<p2p::XmlElement> element = Describe(item);
    const std::string file = ReadFileBytes(object->FilePath());
    auto stream = std::make_unique<CScriptedStream>();
    // Room for 1,048,576 bytes in one write. The picture is 30 x 20 pixels, at 32 bits 2,400 bytes
    // plus headers, so this one step takes the whole file.
    stream->m_writes.push_back(StreamStep::AcceptUpTo(1 << 20));
    // release() below hands the stream to the item; this plain pointer stays behind to fire events
    // and read what was accepted.
    CScriptedStream* sent = stream.get();
    ASSERT_EQ(S_OK, item->Send(bob, element.get(), stream.release()));
    // Cancel stands in the menu as soon as Send has returned, before the stream has opened. The
    // picture is already here, so Open, Copy and Save stay.
    EXPECT_EQ((std::vector<std::wstring>{L"*&Open", L"&Copy", L"&Save...", L"-", L"&Cancel"}), Menu(item));
    EXPECT_EQ(kContentMenu, Menu(item, CMF_DETAILSVIEW));
    sent->Fire(p2p::SE_OPEN | p2p::SE_WRITE);
    EXPECT_EQ(file, std::string(sent->m_accepted.begin(), sent->m_accepted.end()));
    EXPECT_EQ(L" (finished)", Status(item));
    EXPECT_EQ(kPictureMenu, Menu(item));
}

TEST_F(ImageItem, ASendWithoutItsFileFailsAndLeavesTheStreamToTheCaller) {
    CComObject<CImageItem>* object = nullptr;
    CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, 30, 20}, &object);
    ASSERT_TRUE(item);
    // On the stack on purpose: after a failed Send the stream is still the caller's, and an item
    // that deleted it would break the test.
    CScriptedStream stream;
    EXPECT_EQ(E_FAIL, item->Send(nullptr, nullptr, &stream));  // never described: no file
    EXPECT_EQ(L" (error)", Status(item));
    EXPECT_EQ(0, stream.m_closes);
}

TEST_F(ImageItem, TheReaderTakesOnlyAnImageElementWithItsThreeNumbersAndAStream) {
    ISharedItem* made = nullptr;
    const std::unique_ptr<p2p::XmlElement> whole = ImageElement("1", "2", "3");
    EXPECT_EQ(E_INVALIDARG, CreateImageItemFromXml(nullptr, whole.get(), nullptr, &made));  // a talk message
    // Also on the stack, for every refused element: the reader may take over the stream only when
    // it makes an item, so no close may be counted below.
    CScriptedStream stream;
    for (const auto& element : {ImageElement(nullptr, "2", "3"), ImageElement("1", nullptr, "3"),
                                ImageElement("1", "2", nullptr)}) {
        EXPECT_EQ(E_INVALIDARG, CreateImageItemFromXml(nullptr, element.get(), &stream, &made));
    }
    // The same local name in another namespace is a different element, even with its three numbers
    // present.
    p2p::XmlElement namespaced(p2p::QName(NS_DROMLET, "image"));
    namespaced.SetAttr(QN_WIDTH, "1"), namespaced.SetAttr(QN_HEIGHT, "2"), namespaced.SetAttr(QN_IMAGE_SIZE, "3");
    EXPECT_EQ(E_INVALIDARG, CreateImageItemFromXml(nullptr, &namespaced, &stream, &made));
    EXPECT_FALSE(made);
    EXPECT_EQ(0, stream.m_closes);

    // Numbers read the lenient way: digits up to the first non-digit.
    CComPtr<IFriend> alice = CTestFriend::Make(L"Alice");
    // "  12px" reads as 12 and "wide", which starts with no digit, as 0, hence the heading 12x0.
    // An attribute must be there, but its text need not be a number.
    const std::unique_ptr<p2p::XmlElement> lenient = ImageElement("  12px", "wide", "+40");
    CComPtr<ISharedItem> item = Receive(*lenient, new CScriptedStream, alice);
    ASSERT_TRUE(item);
    EXPECT_EQ(L"Image: 12x0", Heading(item));
    EXPECT_EQ(L" (starting)", Status(item));
    // No picture has arrived, so there is nothing to open, copy or save. Cancel is the one command
    // left, and the details view, which leaves that out, gets an empty menu.
    EXPECT_EQ(std::vector<std::wstring>{L"&Cancel"}, Menu(item));
    EXPECT_TRUE(Menu(item, CMF_DETAILSVIEW).empty());
}

TEST_F(ImageItem, AReceivedPictureIsLoadedWhenItsFileHasArrivedAndGoesWithTheItem) {
    // The sender's file, as its Describe wrote it.
    CComObject<CImageItem>* sender = nullptr;
    CComPtr<ISharedItem> original = ImportImage({24, 0, BI_RGB, 30, 20}, &sender);
    ASSERT_TRUE(original);
    std::unique_ptr<p2p::XmlElement> element = Describe(original);
    const std::string file = ReadFileBytes(sender->FilePath());

    CComPtr<IFriend> alice = CTestFriend::Make(L"Alice");
    auto* stream = new CScriptedStream;
    CComObject<CImageItem>* object = nullptr;
    CComPtr<ISharedItem> item = Receive(*element, stream, alice, &object);
    ASSERT_TRUE(item);
    const CString path = object->FilePath();
    // The receiving file exists as soon as the item is made, before the first byte, while the
    // heading already shows the announced size and the bitmap is still missing.
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(L"Image: 30x20", Heading(item));
    EXPECT_FALSE(object->Bitmap());
    // The whole file comes in one read. No close event follows: the item finishes because it has
    // received as many bytes as the element announced.
    stream->m_reads.push_back(StreamStep::DeliverBytes(std::vector<char>(file.begin(), file.end())));
    stream->Fire(p2p::SE_OPEN | p2p::SE_READ);
    EXPECT_EQ(L" (finished)", Status(item));
    ASSERT_TRUE(object->Bitmap());
    EXPECT_EQ(ReadPixels(sender->Bitmap()), ReadPixels(object->Bitmap()));
    EXPECT_EQ(kPictureMenu, Menu(item));

    // A picture loaded from a file saves itself through the platform's
    // writer; the copy reads back the same.
    const CString copy = path + L".copy.bmp";
    ASSERT_EQ(S_OK, object->SaveToFile(copy));
    int width = 0, height = 0;
    EXPECT_EQ(ReadPixels(sender->Bitmap()), PixelsOfFile(copy, &width, &height));
    EXPECT_EQ(30, width);
    EXPECT_EQ(20, height);
    DeleteFileW(copy);

    item.Release();
    EXPECT_FALSE(FileExists(path));
}

TEST_F(ImageItem, AReceivedFileThatIsNoWholePictureEndsInAnErrorWithoutAPicture) {
    CComObject<CImageItem>* sender = nullptr;
    CComPtr<ISharedItem> original = ImportImage({24, 0, BI_RGB, 30, 20}, &sender);
    ASSERT_TRUE(original);
    std::unique_ptr<p2p::XmlElement> element = Describe(original);
    std::string file = ReadFileBytes(sender->FilePath());
    struct Case {
        const char* name;
        std::string bytes;
        bool closeEarly;
    };
    // As long as the announced size, so the transfer itself completes and the error has to come
    // from loading the file.
    std::string noPicture(file.size(), 'x');
    std::string lying = file;
    BITMAPINFOHEADER header = {};
    // The info header follows the 14-byte file header. It is copied out, changed and copied back,
    // so the length stays right while the header claims 4000 rows instead of 20.
    std::memcpy(&header, &lying[sizeof(BITMAPFILEHEADER)], sizeof(header));
    header.biHeight = 4000;  // rows that the file does not hold
    std::memcpy(&lying[sizeof(BITMAPFILEHEADER)], &header, sizeof(header));
    const Case cases[] = {
        {"not a picture", noPicture, false},
        {"a header that claims more rows", lying, false},
        {"cut off before its end", file.substr(0, file.size() / 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* stream = new CScriptedStream;
        CComObject<CImageItem>* object = nullptr;
        CComPtr<ISharedItem> item = Receive(*element, stream, nullptr, &object);
        ASSERT_TRUE(item);
        stream->m_reads.push_back(StreamStep::DeliverBytes(std::vector<char>(c.bytes.begin(), c.bytes.end())));
        stream->Fire(p2p::SE_OPEN | p2p::SE_READ);
        // Half the file is less than was announced, so the item would go on waiting; the close
        // event is what ends this case. The other two end by reaching the full size.
        if (c.closeEarly) stream->Fire(p2p::SE_CLOSE);
        EXPECT_EQ(L" (error)", Status(item));
        EXPECT_FALSE(object->Bitmap());
        EXPECT_EQ(std::vector<std::wstring>{L"&Remove"}, Menu(item));
        const CString path = object->FilePath();
        EXPECT_TRUE(FileExists(path));  // the partial file stays until the item goes
        item.Release();
        EXPECT_FALSE(FileExists(path));
    }
}

TEST_F(ImageItem, AReceivingFileThatCannotBeCreatedEndsTheTunnelAtOnce) {
    // Outlives the stream and tells of its deletion. The stream's own close count cannot be read
    // once it is gone.
    bool deleted = false;
    auto* stream = new CScriptedStream(&deleted);
    const std::unique_ptr<p2p::XmlElement> element = ImageElement("30", "20", "1000");
    CComPtr<ISharedItem> item;
    {
        CNoTemporaryFolder unusable;
        // Receive expects S_OK even here: the item is made all the same, so that the user sees an
        // entry with the error. The missing folder matters only while the item is created.
        item = Receive(*element, stream);
    }
    ASSERT_TRUE(item);
    EXPECT_TRUE(deleted);  // closed and gone: the sender's transfer ends now
    EXPECT_EQ(L" (error)", Status(item));
    EXPECT_EQ(std::vector<std::wstring>{L"&Remove"}, Menu(item));
}

TEST_F(ImageItem, RemoveAndCancelTakeTheItemOutThroughItsSite) {
    CTestContainer* container = nullptr;
    CComPtr<IItemContainer> site = CTestContainer::Make(&container);
    CComObject<CImageItem>* object = nullptr;
    CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, 30, 20}, &object);
    ASSERT_TRUE(item);
    // Called for its side effect, the temporary file; the returned element is dropped at once.
    Describe(item);
    const CString path = object->FilePath();
    container->List(item);
    // Now the container holds the last lasting reference, so taking the item off the list destroys
    // it and its file.
    item.Release();
    EXPECT_EQ(S_OK, Invoke(container->m_listed[0], CMD_REMOVE_OR_CANCEL));
    EXPECT_TRUE(container->m_listed.empty());
    EXPECT_FALSE(FileExists(path));

    auto* stream = new CScriptedStream;
    const std::unique_ptr<p2p::XmlElement> element = ImageElement("30", "20", "1000");
    // This time the item is taken out with its transfer unfinished. The same command stands behind
    // Cancel, and the partly received file must go as well.
    item = Receive(*element, stream, nullptr, &object);
    const CString received = object->FilePath();
    container->List(item);
    item.Release();
    EXPECT_EQ(S_OK, Invoke(container->m_listed[0], CMD_REMOVE_OR_CANCEL));  // Cancel while it arrives
    EXPECT_TRUE(container->m_listed.empty());
    EXPECT_FALSE(FileExists(received));
}

TEST_F(ImageItem, ADescribeWhoseSaveFailsShowsAnErrorAndTheNextOneTriesAgain) {
    CComObject<CImageItem>* object = nullptr;
    CComPtr<ISharedItem> item = ImportImage({24, 0, BI_RGB, 30, 20}, &object);
    ASSERT_TRUE(item);
    {
        CNoTemporaryFolder unusable;
        p2p::XmlElement* element = nullptr;
        bool tunnel = false;
        // A failed save must give no element, or a receiver would be told of a file that does not
        // exist.
        EXPECT_TRUE(FAILED(item->Describe(nullptr, &element, &tunnel)));
        EXPECT_FALSE(element);
        EXPECT_EQ(L" (error)", Status(item));
        // Open needs the same temporary file, so it fails for the same reason.
        EXPECT_TRUE(FAILED(object->Open()));
    }

    // The real folder is back once the scope has ended. The earlier failure must not be
    // remembered: this call saves the file and announces its true length.
    std::unique_ptr<p2p::XmlElement> described = Describe(item);
    ASSERT_TRUE(described);
    EXPECT_EQ(std::to_string(ReadFileBytes(object->FilePath()).size()), described->Attr(QN_IMAGE_SIZE));
}
