// CAxDialogImpl<T>: a CDialogImpl whose template may hold ActiveX controls.
// Before T's WM_INITDIALOG handler runs, the template's initialisation data
// (dialoginit.h) is applied to its controls; a template without any is
// fine, and data that cannot be applied ends the dialog with -1.
//
// The control host window class "AtlAxWin71" is registered before the
// dialog is made, so the template may hold host windows; a control is put
// in one with CAxWindow::AttachControl. LoadHostedControl receives each
// entry that carries an ActiveX control's persisted state; none is loaded
// by default.
#pragma once

#include <windows.h>

#include "classlib/axhostwindow.h"
#include "classlib/basemodule.h"
#include "classlib/dialogimpl.h"
#include "classlib/dialoginit.h"

template <class T, class TBase = CDialogImplBase>
class CAxDialogImpl : public CDialogImpl<T, TBase> {
public:
    INT_PTR DoModal(HWND owner = ::GetActiveWindow(), LPARAM initParam = 0) noexcept {
        if (!AtlAxWinInit()) return -1;
        return CDialogImpl<T, TBase>::DoModal(owner, initParam);
    }
    HWND Create(HWND parent, LPARAM initParam = 0) noexcept {
        if (!AtlAxWinInit()) return nullptr;
        return CDialogImpl<T, TBase>::Create(parent, initParam);
    }

protected:
    bool BeforeInitDialog() override {
        HRESULT hr = ApplyDialogInit(this->m_hWnd, AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(T::IDD),
                                     [this](HWND control, const CDialogInitEntry& entry) {
                                         return LoadHostedControl(control, entry);
                                     });
        return SUCCEEDED(hr);
    }

    // Gives a hosted ActiveX control its persisted state.
    virtual HRESULT LoadHostedControl(HWND /*control*/, const CDialogInitEntry& /*entry*/) { return E_NOTIMPL; }
};
