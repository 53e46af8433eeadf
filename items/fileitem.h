// CFileItem: one file shared with a friend. On the sending side it is made
// from a drop or paste of exactly one file and sends the file itself; on
// the receiving side it is made from a friend's "file" description and
// writes the tunnel's content into a new file in the temporary folder. Both
// sides show the transfer as the list entry's status and offer Open, Copy,
// Save... and Remove ("&Cancel" while the file moves); a file still being
// received offers only Cancel and does not open.
//
// The pump base (engine/filestreampump.h) moves the bytes; its counts are
// 32 bits, so a file of 4 GB or more is refused at import with a message
// rather than sent short and taken as complete by the friend.
//
// A received title is a friend's text that names a file here: it is
// reduced to a safe name (receivedfilename.h), which is what the item
// shows, and the file is created under it, or under "(2)" + name, "(3)" +
// name ... when that is taken.
//
// Lifetime: made by the importers below with the class library's creator
// (count 0) and held by the list, the share flow or a details view
// (fileitemview.h holds its item; the item never holds a view). The
// destructor ends the transfer (the stream is closed, so the friend's side
// ends in an error), deletes a file that this item received into, finished
// or not, and destroys its icon; a dropped or pasted file is never deleted.
#pragma once

#include <windows.h>

#include "classlib/atlstring.h"
#include "engine/filestreampump.h"
#include "items/itemframe.h"

// The last link of CreateItemFromData: S_OK with an item for one file;
// S_FALSE and no item for several files, none, a folder (message 206) or a
// file of 4 GB or more (message 233); a failure when the data has no files
// or the file cannot be found. quiet: no message box.
HRESULT CreateFileItemFromData(IDataObject* data, bool quiet, ISharedItem** item);
// The last link of CreateItemFromXml: S_OK with an item for a "file"
// description with a title and a size and a stream (which the item then
// owns, also when its file cannot be created); S_OK and no item when the
// item cannot be made; E_INVALIDARG otherwise.
HRESULT CreateFileItemFromXml(IUnknown* friendObject, const p2p::XmlElement* element, p2p::StreamInterface* stream,
                              ISharedItem** item);

class CFileItem : public CItemFrame<CFileItem>, public CFileStreamPump {
public:
    static constexpr UINT kRemoveCommand = CMD_REMOVE_OR_CANCEL;

    CFileItem() = default;
    ~CFileItem() override;

    // Set-up, once, by an importer: the list entry's lines and images, the
    // title and size, and either the dropped file (path) or, with an empty
    // path, a new receiving file that the stream is written into.
    HRESULT Init(const CString& name, UINT32 size, const CString& path, IUnknown* friendObject,
                 p2p::StreamInterface* stream);

    // *** ISharedItem methods ***
    STDMETHOD(Describe)(IUnknown* friendObject, p2p::XmlElement** element, bool* needsTunnel) override;
    STDMETHOD(Send)(IUnknown* friendObject, p2p::XmlElement* element, p2p::StreamInterface* stream) override;
    STDMETHOD(UpdateFromView)(IUnknown* /*view*/) override { return S_FALSE; }

    // *** IContentItemCallbacks methods ***
    STDMETHOD(Open)() override;
    STDMETHOD(CreateDetailsView)(BSTR* title, int* flags, IUnknown** view, VARIANT_BOOL* cancel) override;

    // What the details view draws.
    HICON LargeIcon() const noexcept { return m_largeIcon; }
    const CString& DisplayName() const noexcept { return m_displayName; }
    const CString& TypeName() const noexcept { return m_typeName; }
    const CString& Title() const noexcept { return m_title; }
    const CString& Path() const noexcept { return m_path; }
    PumpMode Mode() const noexcept { return m_mode; }

    // *** The frame's hooks ***
    HRESULT AppendContentCommands(CItemMenuBuilder& menu);
    void OnContentCommand(UINT offset, const CMINVOKECOMMANDINFO& info);
    UINT RemovalTextId() const { return m_mode == ModeIdle ? IDS_MENU_REMOVE : IDS_MENU_CANCEL; }

private:
    // *** CFileStreamPump notifications ***
    void OnProgress() override;
    void OnReceiveDone(HRESULT result) override;
    void OnSendDone(HRESULT result) override;

    // The list entry's status suffix for `status`.
    HRESULT SetStatus(TransferStatus status);
    HRESULT ShowFileImages();
    void CopyToClipboard() const;
    void SaveCopy() const;

    CString m_title;
    CString m_path;
    bool m_ownsTempFile = false;
    HICON m_largeIcon = nullptr;  // owned
    CString m_displayName;
    CString m_typeName;
    // A stream that could not be written into a file: held so that it is
    // closed with the item, which ends the friend's transfer in an error.
};
