// Resource identifiers of Halvernik: dialogs, controls, string, icon and system-menu command.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN 102
#define IDR_MAINFRAME 128
#define IDD_MODULE 129

#define IDM_ABOUTBOX 0x0010

// Main window (IDD_MAIN)
#define IDC_STATUS 1000
#define IDC_FIND_PORT 1001
#define IDC_ROAMING 1002
#define IDC_MAC 1003
#define IDC_INFO 1004
#define IDC_NON_ROAMING 1005
#define IDC_IP 1006
#define IDC_SET_DHCP 1007

// Module choice (IDD_MODULE)
#define IDC_HINGE_BOX 1006
#define IDC_LITE_BOX 1007
#define IDC_MODULE_PROMPT 1008

// About box (IDD_ABOUTBOX)
#define IDC_ABOUT_VERSION 1005

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
