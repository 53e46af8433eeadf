// Resource ids of SidebarHost.dll.
#pragma once

#define IDR_SIDEBARHOST 100
