// The smallest dialog program: the start-up benchmark's yardstick, one DialogBox with one button. Built a second
// time as smallcc.exe, which first registers the common control classes as Halvernik's start-up does (the same
// call with the same class set), to show what that one step costs by itself.
#include <windows.h>
#ifdef SMALLDLG_COMMON_CONTROLS
#include <commctrl.h>
#endif

#include "smalldlg.h"

namespace {

INT_PTR CALLBACK SmallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
#ifdef SMALLDLG_COMMON_CONTROLS
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
#endif
    return static_cast<int>(DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SMALL), nullptr, SmallProc, 0));
}
