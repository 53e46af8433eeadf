#include "items/urlitemview.h"

#include <new>
#include <string>

#include "items/itemmenu.h"
#include "items/weburl.h"
#include "support/releaselater.h"

void CUrlItemView::SetText(const CString& text, IContextMenu* itemMenu) {
    m_strText = text;
    m_spItemMenu = itemMenu;
}

bool CUrlItemView::OnChildCreated() {
    if (!m_wndChild.m_hWnd) return false;  // no font, no brush: the view stays empty
    m_wndChild.SendMessage(EM_SETEVENTMASK, 0, ENM_LINK);
    // Only the formatting that the font handler sets makes a link.
    m_wndChild.SendMessage(EM_AUTOURLDETECT, FALSE, 0);
    return true;
}

// A rich edit's new font replaces the character formats of its text, and
// with them the link: it is made again after every font.
LRESULT CUrlItemView::OnChildSetFont(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& /*bHandled*/) {
    const LRESULT answer = m_wndChild.DefWindowProc(uMsg, wParam, lParam);
    if (!(m_nFlags & DVF_EDITABLE)) {
        CHARFORMAT2W format = {};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_LINK;
        format.dwEffects = CFE_LINK;
        m_wndChild.SendMessage(EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
    }
    return answer;
}

// The rich edit still handles the mouse message itself (caret, selection):
// the notification is never marked handled.
LRESULT CUrlItemView::OnLink(int /*idCtrl*/, LPNMHDR header, BOOL& bHandled) {
    bHandled = FALSE;
    if (header->hwndFrom != m_wndChild.m_hWnd) return 0;
    // The shell start and the menu's loop let the host release the view
    // while its window and the rich edit are still on the stack.
    const CHoldAcrossModalLoop hold(GetUnknown());
    const auto* link = reinterpret_cast<const ENLINK*>(header);
    DWORD start = 0, end = 0;
    m_wndChild.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (link->msg == WM_LBUTTONUP) {
        if (start == end) OpenWebAddress(m_strText);  // a drag that selected text opens nothing
    } else if (link->msg == WM_RBUTTONUP) {
        ShowItemMenu(static_cast<LONG>(start), static_cast<LONG>(end));
    }
    return 0;
}

void CUrlItemView::ShowItemMenu(LONG start, LONG end) {
    // The menu's loop lets the host release the view; the item stays for
    // the command.
    CComPtr<IContextMenu> itemMenu(m_spItemMenu);
    if (!itemMenu) return;
    std::wstring selection;
    if (end > start) {
        // One character a position: the rich edit ends lines with a lone CR.
        try {
            selection.resize(static_cast<size_t>(end - start) + 1);
        } catch (const std::bad_alloc&) {
            return;
        }
        const LRESULT length = m_wndChild.SendMessage(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(&selection[0]));
        selection.resize(length > 0 ? static_cast<size_t>(length) : 0);
    }
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    // With ids from 0 each entry's id is its command offset.
    if (SUCCEEDED(itemMenu->QueryContextMenu(popup, 0, 0, ~0u, CMF_DETAILSVIEW))) {
        POINT cursor = {};
        GetCursorPos(&cursor);
        const UINT chosen = static_cast<UINT>(
            TrackPopupMenu(popup, TPM_RETURNCMD | TPM_NONOTIFY, cursor.x, cursor.y, 0, m_hWnd, nullptr));
        if (chosen) {
            CMINVOKECOMMANDINFO info = {};
            info.cbSize = sizeof(info);
            info.lpVerb = MAKEINTRESOURCEA(chosen);
            if (!selection.empty()) info.lpParameters = reinterpret_cast<LPCSTR>(selection.c_str());
            itemMenu->InvokeCommand(&info);
        }
    }
    DestroyMenu(popup);
}
