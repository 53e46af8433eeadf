#include "items/hintitem.h"

#include "classlib/combstr.h"

namespace {

// Wrapped and centred; without DT_SINGLELINE, DT_VCENTER changes nothing,
// so the text starts at the top.
constexpr UINT kHeadingFormat = DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX;

}  // namespace

STDMETHODIMP CHintItem::Draw(int /*flags*/, HDC hdc, const RECT* rect) {
    if (!rect) return E_POINTER;
    CComBSTR heading;
    {
        CComPtr<IContentItem> entry;
        if (FAILED(InternalQueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry)))) return S_OK;
        if (FAILED(entry->GetHeading(&heading))) return S_OK;
    }
    if (heading.Length() == 0) return S_OK;

    RECT bounds = *rect;
    const COLORREF previous = SetTextColor(hdc, kTextColor);
    DrawTextW(hdc, heading, -1, &bounds, kHeadingFormat);
    if (previous != CLR_INVALID) SetTextColor(hdc, previous);
    return S_OK;
}
