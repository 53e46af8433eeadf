// Resource ids of the ActiveX tests' dialog.
#pragma once

#define IDD_AXTEST 950
#define IDC_AX_PLACEHOLDER 1101
#define IDC_AX_AFTER 1102
