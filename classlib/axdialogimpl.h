// CAxDialogImpl<T>: a CDialogImpl whose template may hold ActiveX controls.
// Before T's WM_INITDIALOG handler runs, the template's initialisation data
// (dialoginit.h) is applied to its controls; a template without any is
// fine, and data that cannot be applied ends the dialog with -1.
//
// Hosting the controls themselves belongs to the control host: its window
// class (AtlAxWinInit) and LoadHostedControl, which receives each entry that
// carries an ActiveX control's persisted state.
#pragma once

#include <windows.h>

#include "classlib/basemodule.h"
#include "classlib/dialogimpl.h"
#include "classlib/dialoginit.h"

template <class T, class TBase = CDialogImplBase>
class CAxDialogImpl : public CDialogImpl<T, TBase> {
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
