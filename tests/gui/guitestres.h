// Ids of the GUI tests' own dialog templates and controls.
#pragma once

#define IDD_TEST_SKIN_CLOSE 7001
#define IDD_TEST_SKIN_ALL 7002
#define IDD_TEST_BUTTONS 7010
#define IDD_TEST_LAYER 7020

#define IDC_TEST_GO 1001
#define IDC_TEST_OTHER 1002
#define IDC_TEST_FLAT 1003
#define IDC_TEST_PICTURE 1004
#define IDC_TEST_EDIT 1101
#define IDC_TEST_REFLECT 1102
#define IDC_TEST_DRAWN 1103
#define IDC_TEST_STATIC 1104
