// CImageItem: a picture shared as a bitmap file over a tunnel.
//
// On the sender's side the importer makes it from clipboard or drop data
// that holds a DIB (CF_DIB): the item holds the picture, and the first
// Describe (or Open) saves it into a temporary .bmp file of its own, whose
// byte count the description announces; Send moves that file through the
// tunnel. On the friend's side the reader makes it from the "image"
// description and the accepted tunnel: it receives into a temporary .bmp
// file of its own and loads the picture from it once the transfer has
// ended well. Both sides list it as "Image: <width>x<height>" with the
// transfer's status.
//
// Commands, once it holds a picture: Open (the bitmap file, through the
// shell), Copy (CF_DIB) and Save... (a bitmap file where the user says);
// then Remove, or Cancel while the file moves (itemframe.h). A received
// picture that has not arrived offers Cancel, or Remove after a failure.
//
// Lifetime as the item frame's. Destruction ends the transfer (pump and
// stream closed), deletes the item's temporary file whether the transfer
// finished or not, and releases the picture; files written by Save... stay.
// Views hold the item, the item holds no view.
#pragma once

#include <ocidl.h>
#include <olectl.h>

#include "classlib/atlstring.h"
#include "classlib/comptr.h"
#include "engine/filestreampump.h"
#include "items/itemframe.h"

class CImageItem : public CItemFrame<CImageItem>, public CFileStreamPump {
public:
    static constexpr UINT kRemoveCommand = CMD_REMOVE_OR_CANCEL;

    CImageItem();
    ~CImageItem() override;

    // The first set-up by the importer or the reader: the list entry's lines
    // ("From" with a sender), the size, the picture (an item made from
    // data), the receive into a new temporary file (a received item, when a
    // stream is given), the icons and the heading. A received item takes
    // the stream whatever happens: when its file cannot be created it
    // closes and deletes the stream at once, so that the sender's transfer
    // ends, and shows " (error)".
    void SetUp(int width, int height, UINT32 size, IPicture* picture, IUnknown* friendObject,
               p2p::StreamInterface* stream);

    // The picture's bitmap, owned by the picture; NULL without a picture.
    HBITMAP Bitmap() const;
    int Width() const noexcept { return m_width; }
    int Height() const noexcept { return m_height; }
    // The temporary bitmap file; empty until the item first needs it.
    const CString& FilePath() const noexcept { return m_path; }

    // Writes the picture as a bitmap file at path and keeps the byte count
    // as the transfer's size; a failed save deletes the file at path.
    // E_INVALIDARG without a picture.
    HRESULT SaveToFile(const CString& path);

    // *** ISharedItem methods ***
    STDMETHOD(Describe)(IUnknown* friendObject, p2p::XmlElement** element, bool* needsTunnel) override;
    STDMETHOD(Send)(IUnknown* friendObject, p2p::XmlElement* element, p2p::StreamInterface* stream) override;
    STDMETHOD(UpdateFromView)(IUnknown* view) override;

    // *** IContentItemCallbacks methods ***
    STDMETHOD(Open)() override;
    STDMETHOD(CreateDetailsView)(BSTR* title, int* flags, IUnknown** view, VARIANT_BOOL* cancel) override;

    // The item frame's menu hooks: Open, Copy and Save... with a picture;
    // "&Cancel" in place of "&Remove" while the pump runs.
    HRESULT AppendContentCommands(CItemMenuBuilder& menu);
    void OnContentCommand(UINT offset, const CMINVOKECOMMANDINFO& info);
    UINT RemovalTextId() const;

private:
    // *** CFileStreamPump notifications ***
    void OnProgress() override;
    void OnReceiveDone(HRESULT result) override;
    void OnSendDone(HRESULT result) override;

    // The item's own bitmap file, saved on first need (Describe, Open):
    // once a save succeeded it is never written again, and a save that
    // failed (it deleted the file) is tried again the next time.
    HRESULT EnsureFile();
    // The temporary file's path, named on first need; empty when no name
    // can be had.
    const CString& TempFilePath();
    void SetStatus(TransferStatus status);
    void ShowHeadingAndIcons();
    void CopyToClipboard();
    void SaveAs();

    int m_width;
    int m_height;
    CComPtr<IPicture> m_spPicture;  // NULL until a received picture arrived
    bool m_ownsTempFile;
    bool m_fileWritten;  // the file at m_path is whole: saved, or being received
    CString m_path;
};

// The importer: clipboard or drop data holding a DIB (CF_DIB on
// TYMED_HGLOBAL) as a new item with a count of 0. Fails with the data
// object's answer when it has no DIB, and with E_INVALIDARG when the DIB
// is malformed (parts beyond the end of its memory, absurd sizes, a form
// that is not supported) or no bitmap can be made of it; the chain then
// tries its next importer. quiet is not read.
HRESULT CreateImageItemFromData(IDataObject* data, bool quiet, ISharedItem** item);
// The reader: an "image" element (no namespace) with "width", "height" and
// "size", together with the tunnel stream that carries the file, as a new
// item received from friendObject with a count of 0, which owns the
// stream. E_INVALIDARG without a stream or for any other element; S_OK
// with no item when the item cannot be made.
HRESULT CreateImageItemFromXml(IUnknown* friendObject, const p2p::XmlElement* element, p2p::StreamInterface* stream,
                               ISharedItem** item);
