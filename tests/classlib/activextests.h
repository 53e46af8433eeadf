// Resource ids of the ActiveX tests' dialog.
#pragma once

#define IDD_AXTEST 950
#define IDC_AX_PLACEHOLDER 1101
#define IDC_AX_AFTER 1102
#define IDD_AXTEST_TEMPLATE 951
#define IDC_AX_TEMPLATE_HOST 1103
