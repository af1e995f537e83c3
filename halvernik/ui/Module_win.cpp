// The module-choice dialog.
#include "Module.h"

#include "AppState.h"
#include "Nimbrel.h"
#include "resource.h"
#include "SettingKeys.h"

CModule::CModule() : CDialogEx(IDD_MODULE) {}

MessageMap CModule::GetMessageMap() const {
    static const MessageMapEntry kMap[] = {
        msgmap::Clicked<IDC_HINGE_BOX, &CModule::OnBnClickedHingeBox>(),
        msgmap::Clicked<IDC_LITE_BOX, &CModule::OnBnClickedLiteBox>(),
    };
    return MakeMessageMap(kMap);
}

void CModule::OnBnClickedHingeBox() {
    g_nModuleType = 0;
    fnWriteSetting(setting::kModule, 1);
    EndDialog(IDOK);
}

void CModule::OnBnClickedLiteBox() {
    g_nModuleType = 1;
    fnWriteSetting(setting::kModule, 2);
    EndDialog(IDOK);
}
