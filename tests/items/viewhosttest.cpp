#include "tests/items/viewhosttest.h"

#include <olectl.h>

#include "classlib/axhostwindow.h"
#include "classlib/comobject.h"
#include "module/hostinterfaces.h"

namespace {

// A holder's ambient properties: a font and a background colour.
class CTestAmbient : public CComObjectRoot, public IDispatch {
public:
    BEGIN_COM_MAP(CTestAmbient)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // *** IDispatch methods ***
    STDMETHOD(GetTypeInfoCount)(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHOD(Invoke)(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        if (dispid == DISPID_AMBIENT_FONT && m_spFont) {
            result->vt = VT_DISPATCH;
            return m_spFont->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&result->pdispVal));
        }
        if (dispid == DISPID_AMBIENT_BACKCOLOR) {
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(m_back);
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    CComPtr<IFontDisp> m_spFont;
    COLORREF m_back = 0;
};

}  // namespace

void ViewHostTest::SetUp() {
    HostTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ASSERT_TRUE(AtlAxWinInit());
    m_parent = CreateWindowExW(0, L"STATIC", L"holder", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_TRUE(m_parent);
    m_host.Create(m_parent, RECT{10, 10, 250, 130}, nullptr, 0x52010000);
    ASSERT_TRUE(m_host.m_hWnd);

    CComObject<CTestAmbient>* ambient = nullptr;
    ASSERT_EQ(S_OK, CComObject<CTestAmbient>::CreateInstance(&ambient));
    m_spAmbient = ambient;
    ambient->m_back = kAmbientBack;
    FONTDESC font = {sizeof(FONTDESC), const_cast<LPOLESTR>(L"Tahoma"), {120000, 0}, FW_BOLD, ANSI_CHARSET,
                     FALSE, FALSE, FALSE};
    ASSERT_EQ(S_OK, OleCreateFontIndirect(&font, IID_IFontDisp, reinterpret_cast<void**>(&ambient->m_spFont)));
    CComPtr<IAxWinAmbientDispatchEx> holder;
    ASSERT_EQ(S_OK, m_host.QueryHost(&holder));
    ASSERT_EQ(S_OK, holder->SetAmbientDispatch(m_spAmbient));
}

void ViewHostTest::TearDown() {
    if (m_parent) DestroyWindow(m_parent);
    m_spAmbient.Release();
    OleUninitialize();
    HostTest::TearDown();
}

bool ViewHostTest::Show(IUnknown* view, int flags) {
    CComPtr<IDetailsViewFlags> viewFlags;
    EXPECT_EQ(S_OK, view->QueryInterface(IID_IDetailsViewFlags, reinterpret_cast<void**>(&viewFlags)));
    if (!viewFlags) return false;
    EXPECT_EQ(S_OK, viewFlags->SetFlags(&flags));
    CComPtr<IUnknown> site;
    EXPECT_EQ(S_OK, m_host.AttachControl(view, &site));
    return site != nullptr;
}

HWND ViewHostTest::WindowOf(IUnknown* view) {
    CComPtr<IOleWindow> window;
    HWND hwnd = nullptr;
    if (SUCCEEDED(view->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)))) window->GetWindow(&hwnd);
    return hwnd;
}

HWND ViewHostTest::ChildOf(IUnknown* view) { return GetWindow(WindowOf(view), GW_CHILD); }
