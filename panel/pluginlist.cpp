// CPlugin's list: the common item height measured on the host's
// notification 4, the layout of the listed items, adding and removing, and
// the hint item that stands alone while nothing else is listed.
#include "panel/plugin.h"

#include "classlib/combstr.h"
#include "classlib/comvariant.h"
#include "panel/objectarray.h"

namespace {

// Items are measured at the panel's width less 4 and placed at less 8; each
// gets 8 pixels more than the measure.
constexpr int kMeasureInset = 4;
constexpr int kPlaceInset = 8;
constexpr int kHeightPadding = 8;
// A heading long enough for any width, so that the measure covers a full line.
constexpr int kMeasureLetters = 100;
// The host's flags for the measuring entry and the second AddItem argument.
constexpr int kMeasureItemFlags = 2;
constexpr int kMeasureDisplayFlags = 256;
constexpr int kAddItemFlags = 1;

bool SameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return false;
    CComPtr<IUnknown> spA(a);
    return spA.IsEqualObject(b);
}

void Place(IUnknown* item, int y, int width, int height) {
    CComQIPtr<IContentItemPlacement> spPlacement(item);
    if (spPlacement) spPlacement->SetBounds(0, y, width, height);
}

}  // namespace

// *** IPluginEvents methods ***

STDMETHODIMP CPlugin::OnNotification(int code) {
    if (code != PLUGIN_NOTIFY_LAYOUT || !m_spUnkSite) return S_OK;
    CComQIPtr<IPanelMetrics> spMetrics(m_spUnkSite);
    int width = 0;
    int height = 0;
    if (spMetrics) {
        spMetrics->GetWidth(&width);
        spMetrics->GetHeight(&height);
    }
    MeasureItemHeight(width);
    LayoutItems(nullptr, nullptr);
    // The hint takes the whole panel, listed or not.
    if (m_spHintItem && spMetrics) {
        CComQIPtr<IContentItemPlacement> spPlacement(m_spHintItem);
        if (spPlacement) spPlacement->SetBounds(0, 0, width - kMeasureInset, height);
    }
    return S_OK;
}

// Measures one bare entry of three lines as the host would draw it; the
// height stays as it was when the host cannot measure.
HRESULT CPlugin::MeasureItemHeight(int width) noexcept {
    CComPtr<IContentItemMeasure> spMeasure;
    HRESULT hr = CoCreateInstance(CLSID_ContentItemHelper, nullptr, CLSCTX_ALL, IID_IContentItemMeasure,
                                  reinterpret_cast<void**>(&spMeasure));
    if (FAILED(hr)) return hr;
    CComPtr<IContentItemEx> spContent;
    hr = spMeasure->QueryInterface(IID_IContentItemEx, reinterpret_cast<void**>(&spContent));
    if (FAILED(hr)) return hr;
    CComBSTR heading(kMeasureLetters, nullptr);
    if (!heading) return E_OUTOFMEMORY;
    for (int i = 0; i < kMeasureLetters; ++i) heading.m_str[i] = L'M';
    spContent->SetHeading(heading);
    spContent->SetItemFlags(kMeasureItemFlags);
    spContent->SetDisplayFlags(kMeasureDisplayFlags);

    HDC screen = GetDC(nullptr);
    int measured = 0;
    hr = spMeasure->GetHeight(0, screen, width - kMeasureInset, &measured);
    if (screen) ReleaseDC(nullptr, screen);
    if (FAILED(hr)) return hr;
    m_nItemHeight = measured + kHeightPadding;
    return S_OK;
}

int CPlugin::LayoutItems(IUnknown* top, IUnknown* skip, bool* skipListed) noexcept {
    if (skipListed) *skipListed = false;
    CComQIPtr<IPanelMetrics> spMetrics(m_spUnkSite);
    int width = 0;
    const bool place = spMetrics && SUCCEEDED(spMetrics->GetWidth(&width));
    width -= kPlaceInset;
    const int height = m_nItemHeight;

    CComVariant items;
    CComPtr<IPanelHelper> spHelper;
    if (FAILED(GetPanelHelper(&spHelper)) || FAILED(spHelper->GetItems(&items)))
        VariantClear(&items);  // counts as empty

    int y = 0;
    if (top && place) {
        Place(top, 0, width, height);
        y = height;
    }
    return ForEachObject(items, [&](IUnknown* item) {
        if (!item) return true;
        if (SameObject(item, skip)) {
            if (skipListed) *skipListed = true;
            return true;
        }
        if (SameObject(item, top)) return true;
        CComQIPtr<IContentItemPlacement> spPlacement(item);
        if (spPlacement && place) {
            spPlacement->SetBounds(0, y, width, height);
            y += height;
        }
        return true;
    });
}

HRESULT CPlugin::AddItem(IUnknown* item) noexcept {
    if (!item) return E_POINTER;
    CComPtr<IPanelHelper> spHelper;
    HRESULT hr = GetPanelHelper(&spHelper);
    if (FAILED(hr)) return hr;
    if (m_bHintShown) {
        spHelper->RemoveItem(m_spHintItem);
        m_bHintShown = false;
    }
    LayoutItems(item, nullptr);
    hr = spHelper->AddItem(item, kAddItemFlags);
    CComQIPtr<IObjectWithSite> spWithSite(item);
    if (spWithSite) spWithSite->SetSite(GetUnknown());
    return hr;
}

void CPlugin::ShowHint() noexcept {
    if (!m_spHintItem) return;
    AddItem(m_spHintItem);
    m_bHintShown = true;
}

// *** IItemContainer methods ***

STDMETHODIMP_(void) CPlugin::RemoveItem(IUnknown* item) {
    if (!item) return;
    bool listed = false;
    const int count = LayoutItems(nullptr, item, &listed);
    CComPtr<IPanelHelper> spHelper;
    if (FAILED(GetPanelHelper(&spHelper))) return;
    spHelper->RemoveItem(item);
    // Only when this item was the last one: a second Remove of an item
    // already gone must not bring the hint over the others.
    if (listed && count == 1 && !SameObject(item, m_spHintItem)) ShowHint();
}
