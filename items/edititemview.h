// CEditItemView<T>: the details view of the items that show a text (the
// text and the URL item). A windowed ActiveX control whose one child, an
// edit control of the class T names ("Edit", "RichEdit20W"), fills it and
// shows the item's text; the item takes what the user edited back through
// IDetailsView::GetText.
//
//   class CTextItemView : public CEditItemView<CTextItemView> {
//   public:
//       CTextItemView() : CEditItemView(L"Edit") {}
//   };
//
// A view that must set its child up hides OnChildCreated, which runs right
// after the child was made (answering false ends the window's set-up
// there), and may chain its own message map to this one.
//
// The flags (IDetailsViewFlags::SetFlags, detailsview.h) act when the
// control's window is made: DVF_EDITABLE makes the child editable and
// leaves its background alone; without it the child is read-only and
// painted with the container's ambient background colour. DVF_CLIENTEDGE
// gives it a sunken edge. Flags set once the window exists change nothing
// on screen. The child takes the container's ambient font.
//
// In a dialog, Tab moves the focus on from the child instead of being
// typed into it; Enter still breaks the line.
//
// Lifetime: made by the owning item's CreateDetailsView with the class
// library's creator (count 0, one module lock while it lives) and handed
// out with one reference; it holds no reference to the item. The holder
// sets the flags and activates it in place, which makes the control's
// window and with it the child; SetObjectRects keeps the child at (0, 0)
// the size of the control. At the last release the brush is deleted and
// the class library destroys both windows.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "classlib/atlstring.h"
#include "classlib/commap.h"
#include "classlib/comcontrol.h"
#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"
#include "classlib/containedwindow.h"
#include "classlib/oleinplaceactiveobjectimpl.h"
#include "classlib/oleinplaceobjectwindowlessimpl.h"
#include "classlib/oleobjectimpl.h"
#include "classlib/olecontrolimpl.h"
#include "classlib/viewobjecteximpl.h"
#include "items/detailsview.h"
#include "support/ambientfont.h"

template <class T>
class CEditItemView : public CComObjectRoot,
                      public CComControl<T>,
                      public IDetailsView,
                      public IViewObjectExImpl<T>,
                      public IOleInPlaceObjectWindowlessImpl<T>,
                      public IOleInPlaceActiveObjectImpl<T>,
                      public IOleControlImpl<T>,
                      public IOleObjectImpl<T> {
public:
    // The child's style before the flags: a visible multi-line edit that
    // scrolls vertically and takes Enter as a line break.
    static constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL |
                                         ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;

    BEGIN_COM_MAP(CEditItemView)
        COM_INTERFACE_ENTRY(IDetailsViewFlags)
        COM_INTERFACE_ENTRY(IDetailsView)
        COM_INTERFACE_ENTRIES_CONTROL()
    END_COM_MAP()

    BEGIN_MSG_MAP(CEditItemView)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
        CHAIN_MSG_MAP(CComControl<T>)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_GETDLGCODE, OnChildGetDlgCode)
    END_MSG_MAP()

    // *** IDetailsViewFlags methods ***
    STDMETHOD(SetFlags)(const int* flags) override {
        if (!flags) return E_POINTER;
        m_nFlags = *flags;
        return S_OK;
    }

    // *** IDetailsView methods ***
    void SetText(const CString& text) override { m_strText = text; }
    const CString& GetText() override {
        m_strText.Empty();
        if (!m_wndChild.m_hWnd) return m_strText;
        const int length = m_wndChild.GetWindowTextLength();
        if (length <= 0) return m_strText;
        const int copied = m_wndChild.GetWindowText(m_strText.GetBuffer(length), length + 1);
        m_strText.ReleaseBuffer(copied > 0 ? copied : 0);
        return m_strText;
    }

    // *** IOleInPlaceObject methods ***
    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) override {
        HRESULT hr = IOleInPlaceObjectWindowlessImpl<T>::SetObjectRects(position, clip);
        if (!position) return hr;
        if (m_wndChild.m_hWnd)
            m_wndChild.SetWindowPos(nullptr, 0, 0, position->right - position->left, position->bottom - position->top,
                                    SWP_NOZORDER | SWP_NOACTIVATE);
        return S_OK;
    }

    // Runs once the child was made (or failed to be); false stops the
    // window's set-up there.
    bool OnChildCreated() { return true; }

protected:
    explicit CEditItemView(LPCWSTR childClass) : m_wndChild(childClass, this, 1) { this->m_bWindowOnly = true; }
    ~CEditItemView() override {
        if (m_hbrBackground) DeleteObject(m_hbrBackground);
    }

    LRESULT OnCreate(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
        RECT rect;
        this->GetWindowRect(&rect);
        OffsetRect(&rect, -rect.left, -rect.top);
        const DWORD style = kChildStyle | ((m_nFlags & DVF_EDITABLE) ? 0 : ES_READONLY);
        const DWORD exStyle = (m_nFlags & DVF_CLIENTEDGE) ? WS_EX_CLIENTEDGE : 0;
        m_wndChild.Create(this->m_hWnd, rect, m_strText, style, exStyle);
        if (!static_cast<T*>(this)->OnChildCreated()) return 0;

        CComPtr<IDispatch> ambient;
        this->GetAmbientDispatch(&ambient);
        if (m_wndChild.m_hWnd) m_wndChild.SetFont(GetAmbientFontHandle(ambient), FALSE);
        if (!(m_nFlags & DVF_EDITABLE)) MakeBackgroundBrush();
        return 0;
    }

    LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
        this->CComControlBase::OnSetFocus(uMsg, wParam, lParam, bHandled);  // the control site learns of it
        if (this->m_bInPlaceActive && m_wndChild.m_hWnd) m_wndChild.SetFocus();
        bHandled = TRUE;
        return this->DefWindowProc(uMsg, wParam, lParam);
    }

    // The read-only child asks for its background.
    LRESULT OnCtlColorStatic(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled) {
        if (!m_hbrBackground) {
            bHandled = FALSE;
            return 0;
        }
        return reinterpret_cast<LRESULT>(m_hbrBackground);
    }

    // A multi-line edit wants every key; in a dialog, Tab should move on.
    LRESULT OnChildGetDlgCode(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/) {
        LRESULT code = m_wndChild.DefWindowProc(uMsg, wParam, lParam);
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        if (message && message->message == WM_KEYDOWN && message->wParam == VK_TAB) code &= ~DLGC_WANTALLKEYS;
        return code;
    }

    CContainedWindow m_wndChild;
    int m_nFlags = 0;
    HBRUSH m_hbrBackground = nullptr;  // owned
    CString m_strText;

private:
    void MakeBackgroundBrush() {
        OLE_COLOR ambient = 0;
        COLORREF color = 0;
        if (FAILED(this->GetAmbientBackColor(ambient)) || FAILED(OleTranslateColor(ambient, nullptr, &color))) return;
        HBRUSH brush = CreateSolidBrush(color);
        if (!brush) return;
        if (m_hbrBackground) DeleteObject(m_hbrBackground);  // a window made again
        m_hbrBackground = brush;
    }
};
