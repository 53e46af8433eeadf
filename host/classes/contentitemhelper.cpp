#include "host/classes/contentitemhelper.h"

#include <algorithm>
#include <utility>

#include "host/classes/hoststrings.h"
#include "host/panelfont.h"

namespace {

// A picture's height in pixels on `hdc`; 0 when it has none.
int PictureHeight(IPicture* picture, HDC hdc) noexcept {
    OLE_YSIZE_HIMETRIC himetric = 0;
    if (!picture || FAILED(picture->get_Height(&himetric))) return 0;
    constexpr int kHimetricPerInch = 2540;
    return MulDiv(himetric, GetDeviceCaps(hdc, LOGPIXELSY), kHimetricPerInch);
}

}  // namespace

HRESULT CContentItemHelper::SetText(CString& field, BSTR text) noexcept {
    try {
        field = FromBstr(text);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    Changed(HOST_CHANGE_TEXT);
    return S_OK;
}

HRESULT CContentItemHelper::SetImage(CComPtr<IPicture>& field, IPicture* image) noexcept {
    CComPtr<IPicture> previous = std::move(field);
    field = image;
    Changed(HOST_CHANGE_IMAGES);
    return S_OK;
}

// *** IContentItem methods ***

STDMETHODIMP CContentItemHelper::SetSmallImage(IPicture* image) {
    return SetImage(m_spSmallImage, image);
}

STDMETHODIMP CContentItemHelper::SetLargeImage(IPicture* image) {
    return SetImage(m_spLargeImage, image);
}

STDMETHODIMP CContentItemHelper::SetHeading(BSTR heading) {
    return SetText(m_heading, heading);
}

STDMETHODIMP CContentItemHelper::GetHeading(BSTR* heading) {
    return ToBstr(m_heading, heading);
}

STDMETHODIMP CContentItemHelper::SetSubtitle(BSTR subtitle) {
    return SetText(m_subtitle, subtitle);
}

STDMETHODIMP CContentItemHelper::SetStatus(BSTR status) {
    return SetText(m_status, status);
}

STDMETHODIMP CContentItemHelper::SetItemFlags(int flags) {
    m_itemFlags = flags;
    Changed(HOST_CHANGE_FLAGS);
    return S_OK;
}

STDMETHODIMP CContentItemHelper::SetDisplayFlags(int flags) {
    m_displayFlags = flags;
    Changed(HOST_CHANGE_FLAGS);
    return S_OK;
}

STDMETHODIMP CContentItemHelper::SetSnippet(BSTR snippet) {
    return SetText(m_snippet, snippet);
}

// *** IContentItemEx methods ***

STDMETHODIMP CContentItemHelper::SetSource(BSTR source) {
    return SetText(m_source, source);
}

STDMETHODIMP CContentItemHelper::SetTimeCreated(DATE time) {
    m_timeCreated = time;
    Changed(HOST_CHANGE_TIME);
    return S_OK;
}

// *** IContentItemMeasure methods ***

STDMETHODIMP CContentItemHelper::GetHeight(int /*flags*/, HDC hdc, int /*width*/, int* height) {
    if (!height) return E_POINTER;
    HDC screen = nullptr;
    if (!hdc) {
        screen = GetDC(nullptr);
        if (!screen) return E_FAIL;
        hdc = screen;
    }
    const CPanelFont font;
    const int lineHeight = font.GetLineHeight(hdc);
    const bool allLines = (m_displayFlags & HOST_DISPLAY_THREE_LINES) != 0;
    int lines = 1;
    if (allLines || !m_subtitle.IsEmpty()) ++lines;
    if (allLines || !m_status.IsEmpty()) ++lines;
    const int pictureHeight = PictureHeight(m_spLargeImage ? m_spLargeImage : m_spSmallImage, hdc);
    if (screen) ReleaseDC(nullptr, screen);
    if (lineHeight <= 0) return E_FAIL;
    *height = std::max(lines * lineHeight, pictureHeight);
    return S_OK;
}

// *** IContentItemPlacement methods ***

STDMETHODIMP CContentItemHelper::SetBounds(int x, int y, int width, int height) {
    m_bounds = {x, y, x + width, y + height};
    Changed(HOST_CHANGE_BOUNDS);
    return S_OK;
}

// *** IHostContentItemState methods ***

STDMETHODIMP CContentItemHelper::GetSubtitle(BSTR* subtitle) {
    return ToBstr(m_subtitle, subtitle);
}

STDMETHODIMP CContentItemHelper::GetStatus(BSTR* status) {
    return ToBstr(m_status, status);
}

STDMETHODIMP CContentItemHelper::GetSnippet(BSTR* snippet) {
    return ToBstr(m_snippet, snippet);
}

STDMETHODIMP CContentItemHelper::GetSource(BSTR* source) {
    return ToBstr(m_source, source);
}

STDMETHODIMP CContentItemHelper::GetImages(IPicture** smallImage, IPicture** largeImage) {
    if (!smallImage || !largeImage) return E_POINTER;
    m_spSmallImage.CopyTo(smallImage);
    m_spLargeImage.CopyTo(largeImage);
    return S_OK;
}

STDMETHODIMP CContentItemHelper::GetFlags(int* itemFlags, int* displayFlags) {
    if (!itemFlags || !displayFlags) return E_POINTER;
    *itemFlags = m_itemFlags;
    *displayFlags = m_displayFlags;
    return S_OK;
}

STDMETHODIMP CContentItemHelper::GetTimeCreated(DATE* time) {
    if (!time) return E_POINTER;
    *time = m_timeCreated;
    return S_OK;
}

STDMETHODIMP CContentItemHelper::GetBounds(RECT* bounds) {
    if (!bounds) return E_POINTER;
    *bounds = m_bounds;
    return S_OK;
}

STDMETHODIMP CContentItemHelper::GetChangeCount(ULONG* count) {
    return m_notifier.GetChangeCount(count);
}

STDMETHODIMP CContentItemHelper::SetChangeSink(IHostChangeSink* sink) {
    return m_notifier.SetChangeSink(sink);
}
