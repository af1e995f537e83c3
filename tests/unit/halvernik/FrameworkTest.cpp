// The dialog framework: message-map routing, exceptions kept out of the system's code, application entry point.
#include <stdexcept>

#include "FakeTest.h"
#include "Framework.h"
#include "resource.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

// The About template is small and has one button (IDOK); good enough to host a test dialog.
class ProbeDialog : public CDialogEx {
public:
    ProbeDialog() : CDialogEx(IDD_ABOUTBOX) {}
    int clicks = 0;
    int timers = 0;
    void OnClickedOk() {
        ++clicks;
        throw std::runtime_error("handler failure");
    }
    void OnTimer(UINT_PTR) { ++timers; }

protected:
    MessageMap GetMessageMap() const override {
        static const MessageMapEntry kMap[] = {
            msgmap::Clicked<IDOK, &ProbeDialog::OnClickedOk>(),
            msgmap::Timer<&ProbeDialog::OnTimer>(),
        };
        return MakeMessageMap(kMap);
    }
};

class Framework : public fakes::FakeTest {};

TEST_F(Framework, HandlerExceptionStaysInsideTheDialogProcedure) {
    ProbeDialog dialog;
    if (!dialog.Create())
        GTEST_SKIP() << "no windows here";
    SendMessageA(dialog.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(1, dialog.clicks);
    EXPECT_FALSE(dialog.HasEnded());  // the mapped handler replaced the default OK
    // Other notifications of the same button are no clicks.
    SendMessageA(dialog.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_SETFOCUS), 0);
    EXPECT_EQ(1, dialog.clicks);
}

TEST_F(Framework, TimersAreWindowTimersAndAreTrackedUntilTheWindowGoes) {
    ProbeDialog dialog;
    if (!dialog.Create())
        GTEST_SKIP() << "no windows here";
    dialog.SetTimer(7, 10);
    EXPECT_TRUE(dialog.IsTimerArmed(7));
    EXPECT_EQ(10u, dialog.GetTimerPeriod(7));
    // A real tick reaches the mapped handler through the message loop.
    MSG msg;
    while (dialog.timers == 0 && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(1, dialog.timers);
    dialog.KillTimer(7);
    EXPECT_FALSE(dialog.IsTimerArmed(7));
    dialog.SetTimer(8, 1000);
    dialog.DestroyWindow();
    EXPECT_FALSE(dialog.IsTimerArmed(8));
    EXPECT_EQ(nullptr, dialog.GetSafeHwnd());
}

TEST_F(Framework, MessageBoxIsCaptionedWithTheExecutablesName) {
    AfxMessageBox("hello");
    ASSERT_EQ(1u, libs().messageBoxes.size());
    EXPECT_EQ("hello", libs().messageBoxes[0]);
    EXPECT_EQ("halvernik_tests", libs().messageCaptions[0]);
}

class WindowlessApp : public CWinApp {
public:
    bool fail = false;
    BOOL InitInstance() override {
        if (fail)
            throw std::runtime_error("start-up failure");
        m_nExitCode = 7;
        return FALSE;
    }
};

TEST_F(Framework, EntryPointRunsTheApplicationObjectAndReturnsItsExitCode) {
    WindowlessApp app;
    EXPECT_EQ(&app, AfxGetApp());
    EXPECT_EQ(7, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOW));
    app.fail = true;
    EXPECT_EQ(1, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOW));
}

TEST_F(Framework, WithoutAnApplicationObjectTheEntryPointFails) {
    ASSERT_EQ(nullptr, AfxGetApp());
    EXPECT_EQ(1, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOW));
}

}  // namespace
