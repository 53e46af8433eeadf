// Resource ids of the window tests' own templates.
#pragma once

#define IDD_TEST_PLAIN 900
#define IDD_TEST_DLGINIT 901
#define IDD_TEST_BAD_DLGINIT 902
#define IDD_TEST_MISSING_CONTROL 903

#define IDC_TEST_COMBO 1001
#define IDC_TEST_LIST 1002
#define IDC_TEST_EDIT 1003
#define IDD_TEST_HOSTED 904
