// The About box, opened from the main window's system menu.
#pragma once

#include "Framework.h"

class CAboutDlg : public CDialogEx {
public:
    CAboutDlg();

    BOOL OnInitDialog() override;
};
