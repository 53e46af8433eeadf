// CDetailsPane: beside the panel, the details view of the selected entry,
// as the item makes it (IContentItemCallbacks CreateDetailsView), shown in
// a control host window of the class library with the site's ambient
// properties, under a line with the view's title.
//
// Each new selection destroys the host window of the previous view, which
// releases that view.
#pragma once

#include <windows.h>

#include <string>

#include "classlib/comptr.h"

class CDetailsPane {
public:
    CDetailsPane() = default;
    ~CDetailsPane() { Clear(); }
    CDetailsPane(const CDetailsPane&) = delete;
    CDetailsPane& operator=(const CDetailsPane&) = delete;

    // parent: the frame; ambient: the site's IDispatch (may be NULL); font:
    // the title's font, not owned.
    HRESULT Create(HWND parent, IDispatch* ambient, HFONT font);
    void Move(const RECT& area);

    // Shows `item`'s details view (NULL: none). S_FALSE when the item has
    // no view; the failure of CreateDetailsView or the attach otherwise.
    HRESULT Show(IUnknown* item);
    void Clear() noexcept;

    bool HasView() const noexcept { return m_host != nullptr; }
    const std::wstring& GetTitle() const noexcept { return m_title; }
    HWND GetHostWindow() const noexcept { return m_host; }

private:
    HWND m_parent = nullptr;
    HWND m_caption = nullptr;
    HWND m_host = nullptr;
    RECT m_area = {};
    CComPtr<IDispatch> m_spAmbient;
    std::wstring m_title;
};
