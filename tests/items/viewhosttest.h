// What the details-view tests share: a control host window ("AtlAxWin71")
// in a popup of the tests' own, with ambient properties of the tests' own
// (a bold 12-point Tahoma and a green background), in which a view is
// activated as the details pane and the "Share Item" dialog activate it.
#pragma once

#include <windows.h>

#include "classlib/axwindow.h"
#include "classlib/comptr.h"
#include "tests/common/fakeambient.h"
#include "tests/host/hosttest.h"

class ViewHostTest : public HostTest {
protected:
    static constexpr COLORREF kAmbientBack = RGB(30, 160, 70);

    void SetUp() override;
    void TearDown() override;

    // Sets the view's flags and activates it in the host window; false
    // when the host took no control.
    bool Show(IUnknown* view, int flags);

    static HWND WindowOf(IUnknown* view);
    static HWND ChildOf(IUnknown* view);

    HWND m_parent = nullptr;  // destroyed at the end of the test unless already gone
    CAxWindow m_host;
    CFakeAmbient m_ambient;  // outlives the host window, whose holder keeps it
};
