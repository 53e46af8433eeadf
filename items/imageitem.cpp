#include "items/imageitem.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <memory>
#include <new>

#include "classlib/atlexception.h"
#include "classlib/combstr.h"
#include "classlib/comobject.h"
#include "items/bitmapfile.h"
#include "items/descriptionnames.h"
#include "items/descriptionnumber.h"
#include "items/imageitemview.h"
#include "items/packeddib.h"
#include "p2p/xml/xmlelement.h"
#include "support/iconpicture.h"
#include "support/resourcestring.h"
#include "support/tempfile.h"

namespace {

// The save dialog's flags: explorer style, no network button, no read-only
// file or box, an existing folder, and a question before overwriting.
constexpr DWORD kSaveFlags =
    OFN_EXPLORER | OFN_NONETWORKBUTTON | OFN_NOREADONLYRETURN | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
    OFN_OVERWRITEPROMPT;
static_assert(kSaveFlags == 0xA8806);
// Create or empty the file, write only, nobody else writing meanwhile.
constexpr DWORD kSaveStreamMode = STGM_CREATE | STGM_WRITE | STGM_SHARE_DENY_WRITE;

// The global memory of a medium, locked for as long as this lives; the
// medium itself is released with it.
class CLockedMedium {
public:
    explicit CLockedMedium(STGMEDIUM& medium) noexcept
        : m_medium(medium), m_bytes(medium.tymed == TYMED_HGLOBAL ? GlobalLock(medium.hGlobal) : nullptr) {}
    ~CLockedMedium() {
        if (m_bytes) GlobalUnlock(m_medium.hGlobal);
        ReleaseStgMedium(&m_medium);
    }
    CLockedMedium(const CLockedMedium&) = delete;
    CLockedMedium& operator=(const CLockedMedium&) = delete;

    const void* Bytes() const noexcept { return m_bytes; }
    // What the block really holds, which bounds every read of it.
    SIZE_T Size() const noexcept { return m_bytes ? GlobalSize(m_medium.hGlobal) : 0; }

private:
    STGMEDIUM& m_medium;
    void* m_bytes;
};

// A screen bitmap of the DIB, wrapped in a picture that owns it.
HRESULT MakePicture(const CPackedDib& dib, IPicture** picture) {
    HDC screen = GetDC(nullptr);
    if (!screen) return E_FAIL;
    HBITMAP bitmap = CreateDIBitmap(screen, &dib.info->bmiHeader, CBM_INIT, dib.bits, dib.info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // A DIB that GDI cannot make a bitmap of is no picture to share.
    if (!bitmap) return E_INVALIDARG;

    PICTDESC description = {};
    description.cbSizeofstruct = sizeof(description);
    description.picType = PICTYPE_BITMAP;
    description.bmp.hbitmap = bitmap;
    HRESULT hr = OleCreatePictureIndirect(&description, IID_IPicture, TRUE, reinterpret_cast<void**>(picture));
    if (FAILED(hr)) DeleteObject(bitmap);
    return hr;
}

// The item's icon at one size, for the list entry; the icon is shared.
void SetImage(IContentItem* entry, HRESULT (STDMETHODCALLTYPE IContentItem::*set)(IPicture*), int size) {
    CComPtr<IPicture> picture;
    picture.Attach(LoadIconPicture(IDI_IMAGE, size, size, LR_SHARED));
    if (picture) (entry->*set)(picture);
}

// A new item with a count of 0, or the creator's failure.
HRESULT MakeImageItem(int width, int height, UINT32 size, IPicture* picture, IUnknown* friendObject,
                      p2p::StreamInterface* stream, ISharedItem** item) {
    CComObject<CImageItem>* object = nullptr;
    HRESULT hr = CComObject<CImageItem>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->InternalAddRef();
    object->SetUp(width, height, size, picture, friendObject, stream);
    object->InternalRelease();
    *item = object;
    return S_OK;
}

}  // namespace

CImageItem::CImageItem() : m_width(0), m_height(0), m_ownsTempFile(false), m_fileWritten(false) {}

CImageItem::~CImageItem() {
    Close();
    if (m_ownsTempFile && !m_path.IsEmpty()) DeleteFileW(m_path);
    m_path.Empty();
    m_spPicture.Release();
}

void CImageItem::SetUp(int width, int height, UINT32 size, IPicture* picture, IUnknown* friendObject,
                       p2p::StreamInterface* stream) {
    ShowReceivedFrom(friendObject);  // a missing list entry shows nothing
    m_width = width;
    m_height = height;
    m_nTotal = size;
    if (picture) {
        m_spPicture = picture;
        SetStatus(StatusNone);
    }
    if (stream) {
        const CString& path = TempFilePath();
        if (!path.IsEmpty() && StartReceive(path, stream)) {
            m_fileWritten = true;  // the file is the one that arrives
            SetStatus(StatusStarting);
        } else {
            // Nothing will read the stream: end it now, so the sender's
            // transfer ends in an error instead of stalling.
            stream->Close();
            delete stream;
            SetStatus(StatusError);
        }
    }
    ShowHeadingAndIcons();
}

void CImageItem::ShowHeadingAndIcons() {
    CComPtr<IContentItem> entry;
    if (FAILED(InternalQueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry)))) return;
    SetImage(entry, &IContentItem::SetSmallImage, 16);
    SetImage(entry, &IContentItem::SetLargeImage, 32);
    try {
        CString heading;
        heading.FormatMessage(IDS_HEADING_IMAGE, static_cast<UINT>(m_width), static_cast<UINT>(m_height));
        entry->SetHeading(CComBSTR(heading));
    } catch (const CAtlException&) {
        // The item keeps its picture without the heading that could not be made.
    } catch (const std::bad_alloc&) {
    }
}

HBITMAP CImageItem::Bitmap() const {
    if (!m_spPicture) return nullptr;
    OLE_HANDLE handle = 0;
    if (FAILED(m_spPicture->get_Handle(&handle))) return nullptr;
    return reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
}

HRESULT CImageItem::EnsureFile() {
    if (m_fileWritten) return S_OK;
    const CString& path = TempFilePath();
    if (path.IsEmpty()) return E_FAIL;
    HRESULT hr = SaveToFile(path);
    if (FAILED(hr)) return hr;
    m_fileWritten = true;
    return S_OK;
}

const CString& CImageItem::TempFilePath() {
    if (m_path.IsEmpty()) {
        try {
            m_path = MakeTempFileName(L"bmp");
        } catch (const CAtlException&) {
        } catch (const std::bad_alloc&) {
        }
        m_ownsTempFile = !m_path.IsEmpty();
    }
    return m_path;
}

void CImageItem::SetStatus(TransferStatus status) {
    CComPtr<IContentItem> entry;
    if (FAILED(InternalQueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry)))) return;
    try {
        entry->SetStatus(CComBSTR(StatusText(status)));
    } catch (const CAtlException&) {
    } catch (const std::bad_alloc&) {
    }
}

HRESULT CImageItem::SaveToFile(const CString& path) {
    if (!m_spPicture) return E_INVALIDARG;
    if (path.IsEmpty()) return E_INVALIDARG;
    CComPtr<IStream> stream;
    HRESULT hr = SHCreateStreamOnFileW(path, kSaveStreamMode, &stream);
    LONG written = 0;
    if (SUCCEEDED(hr)) hr = m_spPicture->SaveAsFile(stream, TRUE, &written);
    if (SUCCEEDED(hr) && written <= 0) {
        // Some platforms' pictures made from a bitmap answer S_OK and write
        // nothing: write the bitmap file from the picture's bitmap here.
        const LARGE_INTEGER start = {};
        const ULARGE_INTEGER empty = {};
        hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
        if (SUCCEEDED(hr)) hr = stream->SetSize(empty);
        ULONG ours = 0;
        if (SUCCEEDED(hr)) hr = WriteBitmapFile(Bitmap(), stream, &ours);
        written = static_cast<LONG>(ours);
    }
    stream.Release();  // closes the file
    if (FAILED(hr)) {
        DeleteFileW(path);
        return hr;
    }
    m_nTotal = static_cast<UINT32>(written);
    return S_OK;
}

// *** ISharedItem methods ***

STDMETHODIMP CImageItem::Describe(IUnknown* /*friendObject*/, p2p::XmlElement** element, bool* needsTunnel) {
    if (!element || !needsTunnel) return E_POINTER;
    *element = nullptr;
    SetStatus(StatusStarting);
    HRESULT hr = EnsureFile();
    if (FAILED(hr)) {
        SetStatus(StatusError);
        return hr;
    }
    try {
        auto description = std::make_unique<p2p::XmlElement>(QN_IMAGE);
        description->SetAttr(QN_WIDTH, WriteDescriptionNumber(m_width));
        description->SetAttr(QN_HEIGHT, WriteDescriptionNumber(m_height));
        description->SetAttr(QN_IMAGE_SIZE, WriteDescriptionNumber(static_cast<int32_t>(m_nTotal)));
        *element = description.release();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *needsTunnel = true;
    return S_OK;
}

STDMETHODIMP CImageItem::Send(IUnknown* friendObject, p2p::XmlElement* /*element*/, p2p::StreamInterface* stream) {
    const CString& path = TempFilePath();
    if (path.IsEmpty() || !StartSend(path, stream)) {
        SetStatus(StatusError);
        return E_FAIL;
    }
    if (friendObject) ShowSentTo(friendObject);
    return S_OK;
}

STDMETHODIMP CImageItem::UpdateFromView(IUnknown* /*view*/) {
    return S_FALSE;  // a picture has nothing to take back from its view
}

// *** IContentItemCallbacks methods ***

STDMETHODIMP CImageItem::Open() {
    HRESULT hr = EnsureFile();
    if (FAILED(hr)) return hr;
    const HINSTANCE result = ShellExecuteW(nullptr, nullptr, m_path, nullptr, nullptr, SW_SHOW);
    return reinterpret_cast<INT_PTR>(result) > 32 ? S_OK : E_FAIL;
}

STDMETHODIMP CImageItem::CreateDetailsView(BSTR* /*title*/, int* /*flags*/, IUnknown** view,
                                           VARIANT_BOOL* /*cancel*/) {
    if (!view) return E_POINTER;
    CComObject<CImageItemView>* object = nullptr;
    HRESULT hr = CComObject<CImageItemView>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    CComPtr<IDetailsViewFlags> flagsInterface(object);  // the caller's reference
    object->SetPicture(this, Bitmap());
    *view = flagsInterface.Detach();
    return S_OK;
}

// *** The item frame's menu hooks ***

HRESULT CImageItem::AppendContentCommands(CItemMenuBuilder& menu) {
    if (!m_spPicture) return S_OK;
    HRESULT hr = menu.AddCommand(CMD_OPEN, IDS_MENU_OPEN);
    if (FAILED(hr)) return hr;
    hr = menu.AddCommand(CMD_COPY, IDS_MENU_COPY);
    if (FAILED(hr)) return hr;
    return menu.AddCommand(CMD_SAVE, IDS_MENU_SAVE);
}

void CImageItem::OnContentCommand(UINT offset, const CMINVOKECOMMANDINFO& /*info*/) {
    if (offset == CMD_COPY) CopyToClipboard();
    if (offset == CMD_SAVE) SaveAs();
}

UINT CImageItem::RemovalTextId() const {
    return m_mode == ModeIdle ? IDS_MENU_REMOVE : IDS_MENU_CANCEL;
}

void CImageItem::CopyToClipboard() {
    // The DIB is made first: when it cannot be, the clipboard keeps what
    // the user had on it.
    HGLOBAL dib = BitmapToDib(Bitmap());
    if (!dib) return;
    if (!OpenClipboard(GetActiveWindow())) {
        GlobalFree(dib);
        return;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_DIB, dib)) GlobalFree(dib);
    CloseClipboard();
}

void CImageItem::SaveAs() {
    try {
        // "Bitmaps (*.bmp)", then its pattern, then the empty end of the list.
        CString filter = LoadResourceString(IDS_FILTER_BITMAPS);
        filter += L" (*.bmp)";
        filter += L'\0';
        filter += L"*.bmp";
        filter += L'\0';
        WCHAR name[MAX_PATH] = {};
        OPENFILENAMEW dialog = {};
        dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
        dialog.hwndOwner = GetActiveWindow();
        dialog.lpstrFilter = filter;
        dialog.lpstrFile = name;
        dialog.nMaxFile = MAX_PATH;
        dialog.lpstrDefExt = L"bmp";
        dialog.Flags = kSaveFlags;
        if (!GetSaveFileNameW(&dialog)) return;
        SaveToFile(name);  // a failed save has deleted the chosen file; nothing more to say
    } catch (const CAtlException&) {
    } catch (const std::bad_alloc&) {
    }
}

// *** CFileStreamPump notifications ***

void CImageItem::OnProgress() {
    SetStatus(StatusProgress);
}

void CImageItem::OnSendDone(HRESULT result) {
    SetStatus(SUCCEEDED(result) ? StatusFinished : StatusError);
}

void CImageItem::OnReceiveDone(HRESULT result) {
    // The file comes from the friend: only a whole bitmap file reaches the
    // picture loader.
    if (SUCCEEDED(result)) result = CheckBitmapFile(m_path);
    if (SUCCEEDED(result)) {
        CComPtr<IPicture> picture;
        result = OleLoadPicturePath(const_cast<LPOLESTR>(m_path.GetString()), nullptr, 0, 0, IID_IPicture,
                                    reinterpret_cast<void**>(&picture));
        if (SUCCEEDED(result)) m_spPicture = picture;
    }
    SetStatus(SUCCEEDED(result) ? StatusFinished : StatusError);
}

// *** The importer and the reader ***

HRESULT CreateImageItemFromData(IDataObject* data, bool /*quiet*/, ISharedItem** item) {
    if (!data || !item) return E_POINTER;
    FORMATETC format = {CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    HRESULT hr = data->GetData(&format, &medium);
    if (FAILED(hr)) return hr;
    CComPtr<IPicture> picture;
    {
        CLockedMedium block(medium);
        if (medium.tymed != TYMED_HGLOBAL) return DV_E_TYMED;
        if (!block.Bytes()) return E_UNEXPECTED;
        CPackedDib dib = {};
        if (!ReadPackedDib(block.Bytes(), block.Size(), &dib)) return E_INVALIDARG;
        hr = MakePicture(dib, &picture);
        if (FAILED(hr)) return hr;
        return MakeImageItem(dib.width, dib.height, 0, picture, nullptr, nullptr, item);
    }
}

HRESULT CreateImageItemFromXml(IUnknown* friendObject, const p2p::XmlElement* element, p2p::StreamInterface* stream,
                               ISharedItem** item) {
    if (!item) return E_POINTER;
    // An image travels only as a tunnel's description; as a talk message it
    // is refused.
    if (!stream || !element || element->Name() != QN_IMAGE) return E_INVALIDARG;
    if (!element->HasAttr(QN_WIDTH) || !element->HasAttr(QN_HEIGHT) || !element->HasAttr(QN_IMAGE_SIZE))
        return E_INVALIDARG;
    const int width = ReadDescriptionNumber(element->Attr(QN_WIDTH));
    const int height = ReadDescriptionNumber(element->Attr(QN_HEIGHT));
    const UINT32 size = static_cast<UINT32>(ReadDescriptionNumber(element->Attr(QN_IMAGE_SIZE)));
    if (FAILED(MakeImageItem(width, height, size, nullptr, friendObject, stream, item))) *item = nullptr;
    return S_OK;
}
