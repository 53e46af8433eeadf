// The test plug-in's CLSID, its resources and its container interface.
#pragma once

#define IDR_TESTPLUGIN 100
#define IDD_TEST_SHARE 200
#define IDC_TEST_FRIENDS 100

#ifndef RC_INVOKED
#include <windows.h>
#include <unknwn.h>

#include "module/hostinterfaces.h"

// {6D1C3E2A-8B4F-4C71-9E55-3A2B1C0D9F11}
inline constexpr CLSID CLSID_HostTestPlugin = {
    0x6D1C3E2A, 0x8B4F, 0x4C71, {0x9E, 0x55, 0x3A, 0x2B, 0x1C, 0x0D, 0x9F, 0x11}};

// What an item asks of its site to be taken off the list.
struct ITestContainer : public IUnknown {
    STDMETHOD(RemoveTestItem)(IUnknown* item) = 0;
};
DROMLET_INTERFACE_IID(ITestContainer, 0x1F0E7A6B, 0x33C2, 0x4E8D, 0x9A, 0x41, 0x52, 0x7C, 0x0B, 0x6E, 0x2D, 0x90)
#endif
