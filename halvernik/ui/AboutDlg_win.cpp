// The About box.
#include "AboutDlg.h"

#include <cstdio>

#include "AppState.h"
#include "resource.h"

CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUTBOX) {}

BOOL CAboutDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    char text[128] = {};
    std::snprintf(text, sizeof(text), "%s, Version %s", kProgramWord, g_strVersion.c_str());
    SetItemText(IDC_ABOUT_VERSION, text);
    return TRUE;
}
