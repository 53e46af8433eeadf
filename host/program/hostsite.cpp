#include "host/program/hostsite.h"

#include "host/panelfont.h"

HRESULT CHostSite::Create(ITalkService* talk, bool dropSupport, CComObject<CHostSite>** out) {
    if (!out) return E_POINTER;
    HRESULT hr = CComObject<CHostSite>::CreateInstance(out);
    if (FAILED(hr)) return hr;
    (*out)->AddRef();
    (*out)->m_spTalk = talk;
    (*out)->m_dropSupport = dropSupport;
    return S_OK;
}

HRESULT CHostSite::QueryDropSupport(void* object, REFIID /*iid*/, void** out) noexcept {
    auto* self = static_cast<CHostSite*>(object);
    *out = nullptr;
    if (!self->m_dropSupport) return E_NOINTERFACE;
    // IDropSupport has no methods: any of our interfaces serves as it.
    IServiceProvider* itf = self;
    itf->AddRef();
    *out = itf;
    return S_OK;
}

// *** IServiceProvider methods ***

STDMETHODIMP CHostSite::QueryService(REFGUID service, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (service == SID_TalkService && m_spTalk) return m_spTalk->QueryInterface(iid, out);
    return E_NOINTERFACE;
}

// *** IPanelMetrics methods ***

RECT CHostSite::PanelArea() const noexcept {
    RECT rect = {};
    if (m_panel) GetClientRect(m_panel, &rect);
    InflateRect(&rect, -m_margin, -m_margin);
    if (rect.right < rect.left) rect.right = rect.left;
    if (rect.bottom < rect.top) rect.bottom = rect.top;
    return rect;
}

STDMETHODIMP CHostSite::GetWidth(int* width) {
    if (!width) return E_POINTER;
    RECT area = PanelArea();
    *width = area.right - area.left;
    return S_OK;
}

STDMETHODIMP CHostSite::GetHeight(int* height) {
    if (!height) return E_POINTER;
    RECT area = PanelArea();
    *height = area.bottom - area.top;
    return S_OK;
}

// *** IDispatch methods ***

STDMETHODIMP CHostSite::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CHostSite::GetTypeInfo(UINT /*index*/, LCID /*lcid*/, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CHostSite::GetIDsOfNames(REFIID /*iid*/, LPOLESTR* /*names*/, UINT count, LCID /*lcid*/, DISPID* ids) {
    for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT CHostSite::GetFont(IFontDisp** font) {
    if (!m_spFont) {
        CPanelFont panelFont;
        LOGFONTW log = {};
        if (!GetObjectW(panelFont.GetFont(), sizeof(log), &log)) return E_FAIL;
        HDC screen = GetDC(nullptr);
        const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen) ReleaseDC(nullptr, screen);
        FONTDESC desc = {};
        desc.cbSizeofstruct = sizeof(desc);
        desc.lpstrName = log.lfFaceName;
        const LONG pixels = log.lfHeight < 0 ? -log.lfHeight : log.lfHeight;
        desc.cySize.int64 = static_cast<LONGLONG>(pixels) * 72 * 10000 / (dpi ? dpi : 96);
        desc.sWeight = static_cast<SHORT>(log.lfWeight);
        desc.sCharset = log.lfCharSet;
        desc.fItalic = log.lfItalic != 0;
        desc.fUnderline = log.lfUnderline != 0;
        desc.fStrikethrough = log.lfStrikeOut != 0;
        HRESULT hr = OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&m_spFont));
        if (FAILED(hr)) return hr;
    }
    return m_spFont.CopyTo(font);
}

STDMETHODIMP CHostSite::Invoke(DISPID id, REFIID /*iid*/, LCID /*lcid*/, WORD flags, DISPPARAMS* /*params*/,
                               VARIANT* result, EXCEPINFO* /*exception*/, UINT* /*argError*/) {
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (!result) return E_POINTER;
    VariantInit(result);
    switch (id) {
    case DISPID_AMBIENT_FONT: {
        IFontDisp* font = nullptr;
        HRESULT hr = GetFont(&font);
        if (FAILED(hr)) return hr;
        result->vt = VT_DISPATCH;
        result->pdispVal = font;
        return S_OK;
    }
    case DISPID_AMBIENT_BACKCOLOR:
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(GetSysColor(COLOR_WINDOW));
        return S_OK;
    case DISPID_AMBIENT_FORECOLOR:
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(GetSysColor(COLOR_WINDOWTEXT));
        return S_OK;
    case DISPID_AMBIENT_USERMODE:
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_TRUE;
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}
