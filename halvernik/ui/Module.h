// The module-choice dialog: which kind of I/O box is attached.
#pragma once

#include "Framework.h"

class CModule : public CDialogEx {
public:
    CModule();

    void OnBnClickedHingeBox();
    void OnBnClickedLiteBox();

protected:
    MessageMap GetMessageMap() const override;
};
