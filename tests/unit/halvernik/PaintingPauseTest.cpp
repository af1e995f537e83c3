// The pause between two service queries: the window goes on painting, a click waits until the step is over.
#include <gtest/gtest.h>
#include <windows.h>

#include "settings/Clock.h"

namespace {

// A real window counts the paints and clicks that reach its procedure while fnSleepPainting()
// waits. The test queues one of each beforehand, so afterwards the paint must be counted and the
// click must still be in the queue.
int g_paints = 0;
int g_clicks = 0;

LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        // BeginPaint marks the area as drawn. Without it Windows would go on sending WM_PAINT.
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        ++g_paints;
        return 0;
    }
    if (message == WM_LBUTTONDOWN) {
        ++g_clicks;
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(PaintingPause, PaintsTheWindowAndLeavesItsInputQueued) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "HalvernikPaintingPauseTest";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA(windowClass.lpszClassName, "pause", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
    if (!window) {
        GTEST_SKIP() << "no windows here (run the tests with a display, e.g. under Xvfb)";
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    MSG message;
    // Messages from creating and showing the window are used up first, so the counters start from
    // a quiet window.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
    }
    g_paints = 0;
    g_clicks = 0;

    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    InvalidateRect(window, nullptr, TRUE);
    const ULONGLONG start = GetTickCount64();
    fnSleepPainting(200);
    const ULONGLONG took = GetTickCount64() - start;

    EXPECT_GE(g_paints, 1);
    EXPECT_EQ(g_clicks, 0) << "no click is handled in the middle of a step";
    // PM_NOREMOVE only looks, which is enough to prove that the click was kept and not dropped.
    EXPECT_TRUE(PeekMessageA(&message, window, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) << "it waits its turn";
    // The tick count moves in coarse steps, so a full 200 ms can measure slightly less.
    EXPECT_GE(took, 190u);
    DestroyWindow(window);
    UnregisterClassA(windowClass.lpszClassName, windowClass.hInstance);
}

}  // namespace
