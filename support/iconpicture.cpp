#include "support/iconpicture.h"

#include "classlib/basemodule.h"

IPicture* LoadIconPicture(WORD id, int cx, int cy, UINT flags) {
    HICON icon = static_cast<HICON>(
        LoadImageW(AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, flags));
    if (!icon) return nullptr;

    const bool shared = (flags & LR_SHARED) != 0;
    PICTDESC desc = {};
    desc.cbSizeofstruct = sizeof(desc);
    desc.picType = PICTYPE_ICON;
    desc.icon.hicon = icon;
    IPicture* picture = nullptr;
    HRESULT hr = OleCreatePictureIndirect(&desc, IID_IPicture, !shared, reinterpret_cast<void**>(&picture));
    if (FAILED(hr)) {
        if (!shared) DestroyIcon(icon);
        return nullptr;
    }
    return picture;
}
