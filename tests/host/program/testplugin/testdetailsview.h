// The test item's details view: a windowless control that fills itself
// with one blue and writes the item's text on it in the ambient font, so a
// picture of the host shows that the host activated and drew it.
#pragma once

#include <windows.h>

#include <string>

#include "classlib/comcontrol.h"
#include "classlib/comobject.h"
#include "classlib/olecontrolimpl.h"
#include "classlib/oleinplaceactiveobjectimpl.h"
#include "classlib/oleinplaceobjectwindowlessimpl.h"
#include "classlib/oleobjectimpl.h"
#include "classlib/viewobjecteximpl.h"
#include "module/hostinterfaces.h"

inline constexpr COLORREF kTestViewColor = RGB(10, 120, 200);

class CTestDetailsView : public CComObjectRoot,
                         public CComControl<CTestDetailsView>,
                         public IViewObjectExImpl<CTestDetailsView>,
                         public IOleInPlaceObjectWindowlessImpl<CTestDetailsView>,
                         public IOleInPlaceActiveObjectImpl<CTestDetailsView>,
                         public IOleControlImpl<CTestDetailsView>,
                         public IOleObjectImpl<CTestDetailsView>,
                         public IDetailsViewFlags {
public:
    BEGIN_COM_MAP(CTestDetailsView)
        COM_INTERFACE_ENTRIES_CONTROL()
        COM_INTERFACE_ENTRY(IDetailsViewFlags)
    END_COM_MAP()

    BEGIN_MSG_MAP(CTestDetailsView)
        CHAIN_MSG_MAP(CComControl<CTestDetailsView>)
    END_MSG_MAP()

    HRESULT OnDrawAdvanced(ATL_DRAWINFO& di) override {
        const RECTL& b = *di.prcBounds;
        RECT rect = {b.left, b.top, b.right, b.bottom};
        HBRUSH brush = CreateSolidBrush(kTestViewColor);
        FillRect(di.hdcDraw, &rect, brush);
        DeleteObject(brush);
        SetBkMode(di.hdcDraw, TRANSPARENT);
        SetTextColor(di.hdcDraw, RGB(255, 255, 255));
        InflateRect(&rect, -4, -4);
        DrawTextW(di.hdcDraw, m_text.c_str(), -1, &rect, DT_WORDBREAK | DT_NOPREFIX);
        return S_OK;
    }

    // *** IDetailsViewFlags methods ***
    STDMETHOD(SetFlags)(const int* flags) override {
        if (!flags) return E_POINTER;
        m_flags = *flags;
        return S_OK;
    }

    std::wstring m_text;
    int m_flags = 0;
};
