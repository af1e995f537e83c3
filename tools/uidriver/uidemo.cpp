// Test window for the UI driver's own tests; it records what reached it in its status line.
#include <windows.h>

#include "uidemo.h"

namespace {

HBRUSH g_background;

INT_PTR CALLBACK DemoProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_CTLCOLORSTATIC:
            if (GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == IDC_DEMO_STATUS) {
                HDC dc = reinterpret_cast<HDC>(wp);
                SetTextColor(dc, RGB(255, 0, 0));
                SetBkColor(dc, RGB(255, 255, 255));
                return reinterpret_cast<INT_PTR>(g_background);
            }
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wp)) {
                case IDC_DEMO_PRESS:
                    SetDlgItemTextA(dlg, IDC_DEMO_STATUS, "Pressed");
                    return TRUE;
                case IDC_DEMO_LOCKED:
                    // Reached only if something bypasses the disabled state.
                    SetDlgItemTextA(dlg, IDC_DEMO_STATUS, "Locked pressed");
                    return TRUE;
                case IDC_DEMO_BOX:
                    MessageBoxA(dlg, "Box text", "uidemo", MB_OK);
                    SetDlgItemTextA(dlg, IDC_DEMO_STATUS, "Box closed");
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dlg, IDCANCEL);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
    g_background = CreateSolidBrush(RGB(255, 255, 255));
    INT_PTR rc = DialogBoxParamA(inst, MAKEINTRESOURCEA(IDD_DEMO), nullptr, DemoProc, 0);
    DeleteObject(g_background);
    return static_cast<int>(rc);
}
