#include "items/fileitem.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <new>
#include <string>

#include "classlib/atlexception.h"
#include "classlib/basemodule.h"
#include "classlib/combstr.h"
#include "classlib/comobject.h"
#include "classlib/messagebox.h"
#include "classlib/utf8conversion.h"
#include "items/descriptionnames.h"
#include "items/descriptionnumber.h"
#include "items/fileitemview.h"
#include "items/receivedfilename.h"
#include "p2p/xml/xmlelement.h"
#include "support/iconpicture.h"
#include "support/resourcestring.h"

namespace {

HRESULT LastError() {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The medium of a drop or paste, released on every way out.
class CStorageMedium {
public:
    CStorageMedium() = default;
    ~CStorageMedium() {
        if (m_medium.tymed != TYMED_NULL) ReleaseStgMedium(&m_medium);
    }
    CStorageMedium(const CStorageMedium&) = delete;
    CStorageMedium& operator=(const CStorageMedium&) = delete;
    STGMEDIUM* operator&() { return &m_medium; }
    HGLOBAL Global() const { return m_medium.hGlobal; }

private:
    STGMEDIUM m_medium = {};
};

void ShowError(bool quiet, UINT textId) {
    if (!quiet) AtlMessageBox(nullptr, textId, IDS_TITLE, MB_ICONERROR);
}

// The one name of a drop list; S_FALSE when it holds another number.
HRESULT ReadSingleDroppedName(HGLOBAL global, CString& path) {
    HDROP drop = static_cast<HDROP>(GlobalLock(global));
    if (!drop) return LastError();
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) != 1) {
        GlobalUnlock(global);
        return S_FALSE;
    }
    WCHAR name[MAX_PATH] = {};
    const UINT length = DragQueryFileW(drop, 0, name, MAX_PATH);
    const HRESULT unreadable = LastError();
    GlobalUnlock(global);
    if (length == 0) return unreadable;
    path = name;
    return S_OK;
}

// The receiving folder, with its final backslash.
HRESULT ReceivingFolder(CString& folder) {
    WCHAR buffer[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, buffer);
    if (length == 0) return LastError();
    if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    folder = buffer;
    return S_OK;
}

// Room for the longest "(n)" in front of a name.
constexpr size_t kCounterRoom = 12;

// folder + name, or folder + "(n)" + name for the first n from 2 on whose
// name is free.
CString ReceivingDestination(const CString& folder, const CString& name) {
    for (UINT n = 1; n != 0; ++n) {
        CString candidate = folder;
        if (n >= 2) {
            CString counter;
            counter.FormatMessage(L"(%1!u!)", n);
            candidate += counter;
        }
        candidate += name;
        if (GetFileAttributesW(candidate) == INVALID_FILE_ATTRIBUTES) return candidate;
    }
    return CString();
}

// The shell's icon for a file of that name, small or large.
HICON ShellIcon(const CString& path, UINT sizeFlag) {
    SHFILEINFOW info = {};
    if (!SHGetFileInfoW(path, FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                        SHGFI_ICON | sizeFlag | SHGFI_USEFILEATTRIBUTES))
        return nullptr;
    return info.hIcon;
}

HICON LoadFileIcon(int size) {
    return static_cast<HICON>(LoadImageW(AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDI_FILE),
                                         IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// An icon as a picture that owns it; destroys the icon when that fails.
HRESULT PictureOfIcon(HICON icon, CComPtr<IPicture>& picture) {
    PICTDESC desc = {};
    desc.cbSizeofstruct = sizeof(desc);
    desc.picType = PICTYPE_ICON;
    desc.icon.hicon = icon;
    HRESULT hr = OleCreatePictureIndirect(&desc, IID_IPicture, TRUE, reinterpret_cast<void**>(&picture));
    if (FAILED(hr)) DestroyIcon(icon);
    return hr;
}

template <class Body>
HRESULT Guarded(Body body) noexcept {
    try {
        return body();
    } catch (const CAtlException& e) {
        return e.m_hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT CreateFileItemFromData(IDataObject* data, bool quiet, ISharedItem** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!data) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
        FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        CStorageMedium medium;
        HRESULT hr = data->GetData(&format, &medium);
        if (FAILED(hr)) return hr;
        CString path;
        hr = ReadSingleDroppedName(medium.Global(), path);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) {
            ShowError(quiet, IDS_ONE_FILE_ONLY);
            return S_FALSE;
        }

        WIN32_FIND_DATAW found = {};
        HANDLE search = FindFirstFileW(path, &found);
        if (search == INVALID_HANDLE_VALUE) return LastError();
        FindClose(search);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ShowError(quiet, IDS_ONE_FILE_ONLY);
            return S_FALSE;
        }
        // The description and the transfer count in 32 bits: a larger file
        // would reach the friend short and look complete there.
        if (found.nFileSizeHigh != 0) {
            ShowError(quiet, IDS_FILE_TOO_LARGE);
            return S_FALSE;
        }

        CComObject<CFileItem>* object = nullptr;
        hr = CComObject<CFileItem>::CreateInstance(&object);
        if (FAILED(hr)) return hr;
        object->InternalAddRef();
        hr = object->Init(found.cFileName, found.nFileSizeLow, path, nullptr, nullptr);
        if (FAILED(hr)) {
            object->Release();  // a half-made item is no item
            return hr;
        }
        object->InternalRelease();  // back to 0: the chain adds the caller's reference
        *item = object;
        return S_OK;
    });
}

HRESULT CreateFileItemFromXml(IUnknown* friendObject, const p2p::XmlElement* element, p2p::StreamInterface* stream,
                              ISharedItem** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!stream || !element || !(element->Name() == QN_FILE) || !element->HasAttr(QN_TITLE) ||
        !element->HasAttr(QN_FILE_SIZE))
        return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
        CComObject<CFileItem>* object = nullptr;
        if (FAILED(CComObject<CFileItem>::CreateInstance(&object))) return S_OK;
        const std::wstring title = WideFromUtf8(element->Attr(QN_TITLE));
        // A 2 to 4 GB file comes as a negative number.
        const UINT32 size = static_cast<UINT32>(ReadDescriptionNumber(element->Attr(QN_FILE_SIZE)));
        object->InternalAddRef();
        const HRESULT hr = object->Init(title.c_str(), size, CString(), friendObject, stream);
        if (FAILED(hr)) {
            object->Release();  // a half-made item is no item; the stream goes with it
            return hr;
        }
        object->InternalRelease();
        *item = object;
        return S_OK;
    });
}

CFileItem::~CFileItem() {
    Close();
    if (m_ownsTempFile && !m_path.IsEmpty()) DeleteFileW(m_path);
    if (m_largeIcon) DestroyIcon(m_largeIcon);
}

HRESULT CFileItem::Init(const CString& name, UINT32 size, const CString& path, IUnknown* friendObject,
                        p2p::StreamInterface* stream) {
    const HRESULT shown = ShowReceivedFrom(friendObject);
    m_nTotal = size;
    if (!path.IsEmpty()) {
        m_title = name;
        m_path = path;
    } else {
        m_ownsTempFile = true;
        CString folder;
        HRESULT hr = ReceivingFolder(folder);
        const size_t room = MAX_PATH - 1 - static_cast<size_t>(folder.GetLength());
        m_title = SafeReceivedFileName(std::wstring_view(name.GetString(), static_cast<size_t>(name.GetLength())),
                                       room > kCounterRoom ? room - kCounterRoom : 1)
                      .c_str();
        if (SUCCEEDED(hr)) m_path = ReceivingDestination(folder, m_title);
        if (!m_path.IsEmpty() && StartReceive(m_path, stream)) {
            SetStatus(StatusStarting);
        } else {
            // Nothing will read the stream: end it now, so the sender's
            // transfer ends in an error instead of stalling.
            stream->Close();
            delete stream;
            m_path.Empty();  // nothing of ours to open or delete
            SetStatus(StatusError);
        }
    }
    HRESULT hr = ShowFileImages();
    if (FAILED(hr)) return hr;
    CComPtr<IContentItem> entry;
    hr = InternalQueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry));
    if (FAILED(hr)) return hr;
    hr = entry->SetSnippet(CComBSTR(m_title));
    if (FAILED(hr)) return hr;
    CString heading;
    heading.FormatMessage(IDS_HEADING_FILE, m_title.GetString());
    hr = entry->SetHeading(CComBSTR(heading));
    if (FAILED(hr)) return hr;
    return shown;
}

// The shell's names and icons rest on the name alone, so a file still to be
// received (or never created) gets them too.
HRESULT CFileItem::ShowFileImages() {
    const CString& shellName = m_path.IsEmpty() ? m_title : m_path;
    SHFILEINFOW info = {};
    if (SHGetFileInfoW(shellName, FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                       SHGFI_ICON | SHGFI_DISPLAYNAME | SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES)) {
        m_largeIcon = info.hIcon;
        m_displayName = info.szDisplayName;
        m_typeName = info.szTypeName;
    }
    if (!m_largeIcon) m_largeIcon = LoadFileIcon(32);

    CComPtr<IContentItem> entry;
    HRESULT hr = InternalQueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry));
    if (FAILED(hr)) return hr;
    HICON small = ShellIcon(shellName, SHGFI_SMALLICON);
    if (!small) small = LoadFileIcon(16);
    if (small) {
        CComPtr<IPicture> picture;
        hr = PictureOfIcon(small, picture);
        if (FAILED(hr)) return hr;
        hr = entry->SetSmallImage(picture);
        if (FAILED(hr)) return hr;
    }
    // The list always shows the module's file icon as the large image; the
    // details view draws the shell's.
    CComPtr<IPicture> large;
    large.Attach(LoadIconPicture(IDI_FILE, 32, 32, LR_SHARED));
    if (!large) return E_FAIL;
    return entry->SetLargeImage(large);
}

HRESULT CFileItem::SetStatus(TransferStatus status) {
    return Guarded([&]() -> HRESULT {
        CComPtr<IContentItem> entry;
        HRESULT hr = InternalQueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry));
        if (FAILED(hr)) return hr;
        return entry->SetStatus(CComBSTR(StatusText(status)));
    });
}

// *** ISharedItem methods ***

STDMETHODIMP CFileItem::Describe(IUnknown* /*friendObject*/, p2p::XmlElement** element, bool* needsTunnel) {
    if (!element || !needsTunnel) return E_POINTER;
    *element = nullptr;
    return Guarded([&]() -> HRESULT {
        SetStatus(StatusStarting);
        auto description = std::make_unique<p2p::XmlElement>(QN_FILE);
        description->SetAttr(QN_TITLE,
                             Utf8FromWide(std::wstring_view(m_title.GetString(), static_cast<size_t>(m_title.GetLength()))));
        description->SetAttr(QN_FILE_SIZE, WriteDescriptionNumber(static_cast<INT32>(m_nTotal)));
        *element = description.release();
        *needsTunnel = true;
        return S_OK;
    });
}

STDMETHODIMP CFileItem::Send(IUnknown* friendObject, p2p::XmlElement* /*element*/, p2p::StreamInterface* stream) {
    if (!stream) return E_INVALIDARG;
    if (!StartSend(m_path, stream)) {
        SetStatus(StatusError);
        return E_FAIL;
    }
    ShowSentTo(friendObject);
    return S_OK;
}

// *** IContentItemCallbacks methods ***

STDMETHODIMP CFileItem::Open() {
    if (m_mode == ModeReceiving) return S_OK;
    const HINSTANCE result = ShellExecuteW(nullptr, nullptr, m_path, nullptr, nullptr, SW_SHOW);
    return reinterpret_cast<INT_PTR>(result) > 32 ? S_OK : E_FAIL;
}

STDMETHODIMP CFileItem::CreateDetailsView(BSTR* /*title*/, int* /*flags*/, IUnknown** view,
                                          VARIANT_BOOL* /*cancel*/) {
    if (!view) return E_POINTER;
    *view = nullptr;
    return CFileItemView::Make(this, view);
}

// *** The frame's hooks ***

HRESULT CFileItem::AppendContentCommands(CItemMenuBuilder& menu) {
    if (m_mode == ModeReceiving) return S_OK;
    HRESULT hr = menu.AddCommand(CMD_OPEN, IDS_MENU_OPEN);
    if (FAILED(hr)) return hr;
    hr = menu.AddCommand(CMD_COPY, IDS_MENU_COPY);
    if (FAILED(hr)) return hr;
    return menu.AddCommand(CMD_SAVE, IDS_MENU_SAVE);
}

void CFileItem::OnContentCommand(UINT offset, const CMINVOKECOMMANDINFO& /*info*/) {
    // The menu withholds these while receiving; a caller that sends the
    // offsets anyway gets nothing from a file still being written.
    if (m_mode == ModeReceiving || m_path.IsEmpty()) return;
    if (offset == CMD_COPY) CopyToClipboard();
    if (offset == CMD_SAVE) SaveCopy();
}

// A drop list with the one wide name, as a folder window pastes it.
void CFileItem::CopyToClipboard() const {
    if (!OpenClipboard(GetActiveWindow())) return;
    EmptyClipboard();
    const SIZE_T bytes = sizeof(DROPFILES) + sizeof(WCHAR) * (static_cast<SIZE_T>(m_path.GetLength()) + 2);
    HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, bytes);
    if (global) {
        auto* drop = static_cast<DROPFILES*>(GlobalLock(global));
        if (drop) {
            drop->pFiles = sizeof(DROPFILES);
            drop->fWide = TRUE;
            memcpy(drop + 1, m_path.GetString(), sizeof(WCHAR) * static_cast<SIZE_T>(m_path.GetLength()));
            GlobalUnlock(global);
            if (!SetClipboardData(CF_HDROP, global)) GlobalFree(global);  // the clipboard owns it on success
        } else {
            GlobalFree(global);
        }
    }
    CloseClipboard();
}

void CFileItem::SaveCopy() const {
    WCHAR chosen[MAX_PATH] = {};
    lstrcpynW(chosen, m_title, MAX_PATH);
    // "All Files (*.*)", "*.*", and the empty string that ends the list.
    std::wstring filter(LoadResourceString(IDS_FILTER_ALL_FILES).GetString());
    filter += L" (*.*)";
    filter += L'\0';
    filter += L"*.*";
    filter += L'\0';
    filter += L'\0';

    // 76 bytes: the structure without the Windows 2000 fields.
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    dialog.hwndOwner = GetActiveWindow();
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = MAX_PATH;
    dialog.Flags = OFN_EXPLORER | OFN_NONETWORKBUTTON | OFN_NOREADONLYRETURN | OFN_PATHMUSTEXIST |
                   OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameW(&dialog)) return;
    CopyFileW(m_path, chosen, FALSE);  // the dialog has asked before overwriting
}

// *** CFileStreamPump notifications ***

void CFileItem::OnProgress() {
    SetStatus(StatusProgress);
}

void CFileItem::OnReceiveDone(HRESULT result) {
    SetStatus(FAILED(result) ? StatusError : StatusFinished);
}

void CFileItem::OnSendDone(HRESULT result) {
    SetStatus(FAILED(result) ? StatusError : StatusFinished);
}
