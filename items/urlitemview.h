// CUrlItemView: the URL item's details view, its address in a rich-edit
// control (edititemview.h has the behaviour the views share and their
// lifetime). Only CUrlItem::CreateDetailsView makes one, giving it the URL
// and the item's own IContextMenu, which the view holds (and with it the
// item) until it is destroyed.
//
// Read-only (flags without DVF_EDITABLE), the whole address is one link:
// every font that reaches the child formats all of its text as link text
// again, and the child tells the view of mouse events over it and of
// nothing else. A left click that selected nothing opens the URL, when it
// is a web address (weburl.h); a release that ends a drag over part of it
// opens nothing. A right click on the link shows the item's Open and Copy,
// which act on the selected text when there is one (passed to the item in
// lpParameters as a wide string). Where there is no link text, a right
// click shows no item menu.
//
// Editable (the "Share Item" dialog's preview), it is a plain rich-edit
// field: no link, and a typed address does not become one.
//
// The view holds the rich-edit library ("riched20") from before its
// windows are made until after they are gone, so that the child's window
// class and code are there for as long as the child can exist.
#pragma once

#include <windows.h>
#include <richedit.h>
#include <shobjidl.h>

#include "classlib/comptr.h"
#include "items/edititemview.h"

// The rich-edit library, loaded while its holder lives. As the view's first
// base it is loaded before the view is built and freed after the rest of
// it, the windows included, is gone.
class CRichEditLibrary {
protected:
    CRichEditLibrary() noexcept : m_module(LoadLibraryW(L"riched20.dll")) {}
    ~CRichEditLibrary() {
        if (m_module) FreeLibrary(m_module);
    }
    CRichEditLibrary(const CRichEditLibrary&) = delete;
    CRichEditLibrary& operator=(const CRichEditLibrary&) = delete;

private:
    HMODULE m_module;  // NULL when it could not be loaded: the child is then never made
};

class CUrlItemView : private CRichEditLibrary, public CEditItemView<CUrlItemView> {
public:
    CUrlItemView() : CEditItemView(L"RichEdit20W") {}

    BEGIN_MSG_MAP(CUrlItemView)
        NOTIFY_CODE_HANDLER(EN_LINK, OnLink)
        CHAIN_MSG_MAP(CEditItemView<CUrlItemView>)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_SETFONT, OnChildSetFont)
        CHAIN_MSG_MAP_ALT(CEditItemView<CUrlItemView>, 1)
    END_MSG_MAP()

    using CEditItemView::SetText;
    // The URL, the child's initial text, and the menu of the item it
    // shows, which the view holds from now on.
    void SetText(const CString& text, IContextMenu* itemMenu);

    // The child's rich-edit options, before the font reaches it.
    bool OnChildCreated();

private:
    LRESULT OnChildSetFont(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnLink(int idCtrl, LPNMHDR header, BOOL& bHandled);
    // The item's Open and Copy at the cursor, on the selection from start
    // to end when it is not empty.
    void ShowItemMenu(LONG start, LONG end);

    CComPtr<IContextMenu> m_spItemMenu;
};
