// The dialog framework: message-map routing, faults in handlers logged and ending the program, entry point.
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeTest.h"
#include "Framework.h"
#include "MarvessaApp.h"
#include "resource.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

// The About template is small and has one button (IDOK); good enough to host a test dialog.
class ProbeDialog : public CDialogEx {
public:
    ProbeDialog() : CDialogEx(IDD_ABOUTBOX) {}
    int clicks = 0;
    int timers = 0;
    bool clickWhenShown = false;  // a modal run clicks its own OK once it is up
    bool throwText = true;        // false: throw something that is not a std::exception
    void OnClickedOk() {
        ++clicks;
        if (throwText)
            throw std::runtime_error("handler failure");
        throw 42;
    }
    void OnTimer(UINT_PTR) { ++timers; }

protected:
    BOOL OnInitDialog() override {
        if (clickWhenShown)
            PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    }

    MessageMap GetMessageMap() const override {
        static const MessageMapEntry kMap[] = {
            msgmap::Clicked<IDOK, &ProbeDialog::OnClickedOk>(),
            msgmap::Timer<&ProbeDialog::OnTimer>(),
        };
        return MakeMessageMap(kMap);
    }
};

class Framework : public fakes::FakeTest {};

TEST_F(Framework, HandlerFaultIsLoggedOnceAndEndsTheDialog) {
    ProbeDialog dialog;
    if (!dialog.Create())
        GTEST_SKIP() << "no windows here";
    SendMessageA(dialog.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(1, dialog.clicks);
    EXPECT_EQ(std::vector<std::string>{"Fault in dialog 100, BN_CLICKED of control 1: handler failure"}, libs().faults);
    EXPECT_TRUE(AfxFaultOccurred());
    EXPECT_TRUE(dialog.HasEnded());
    EXPECT_EQ(IDABORT, dialog.GetEndResult());  // not IDOK: the mapped handler replaced the default OK
    // Other notifications of the same button are no clicks, and later messages add no second line.
    SendMessageA(dialog.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_SETFOCUS), 0);
    SendMessageA(dialog.GetSafeHwnd(), WM_TIMER, 9, 0);
    EXPECT_EQ(1, dialog.clicks);
    EXPECT_EQ(1u, libs().faults.size());
}

TEST_F(Framework, FaultLineNamesTheMessageAndWhatWasThrown) {
    struct Case {
        UINT message;
        WPARAM wParam;
        bool throwText;
        const char* line;
    } cases[] = {
        {WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), false,
         "Fault in dialog 100, BN_CLICKED of control 1: an exception without a text"},
        {WM_TIMER, 3, true, "Fault in dialog 100, WM_TIMER 3: timer failure"},
    };
    for (const Case& c : cases) {
        fakes::Reset();
        class TimerFault : public ProbeDialog {
        public:
            void OnTimerFault(UINT_PTR) { throw std::runtime_error("timer failure"); }

        protected:
            MessageMap GetMessageMap() const override {
                static const MessageMapEntry kMap[] = {
                    msgmap::Clicked<IDOK, &ProbeDialog::OnClickedOk>(),
                    msgmap::Timer<&TimerFault::OnTimerFault>(),
                };
                return MakeMessageMap(kMap);
            }
        } dialog;
        dialog.throwText = c.throwText;
        if (!dialog.Create())
            GTEST_SKIP() << "no windows here";
        SendMessageA(dialog.GetSafeHwnd(), c.message, c.wParam, 0);
        EXPECT_EQ(std::vector<std::string>{c.line}, libs().faults);
    }
}

// A dialog that opens a ProbeDialog from its own OK handler, as the About box opens from the main window.
class NestingDialog : public CDialogEx {
public:
    NestingDialog() : CDialogEx(IDD_ABOUTBOX) {}
    INT_PTR innerResult = 0;
    INT_PTR laterResult = 0;
    void OnClickedOk() {
        ProbeDialog inner;
        inner.clickWhenShown = true;
        innerResult = inner.DoModal();
        ProbeDialog later;  // what a handler might still try after its nested dialog came back
        laterResult = later.DoModal();
    }

protected:
    BOOL OnInitDialog() override {
        PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    }
    MessageMap GetMessageMap() const override {
        static const MessageMapEntry kMap[] = {msgmap::Clicked<IDOK, &NestingDialog::OnClickedOk>()};
        return MakeMessageMap(kMap);
    }
};

TEST_F(Framework, FaultInANestedModalDialogEndsEveryDialog) {
    const ScopedFake realModalLoops(seams::modalLoop, nullptr);
    NestingDialog outer;
    const INT_PTR result = outer.DoModal();
    if (result == -1)
        GTEST_SKIP() << "no windows here";
    EXPECT_EQ(IDABORT, outer.innerResult);
    EXPECT_EQ(IDABORT, outer.laterResult) << "no dialog opens once the program is ending";
    EXPECT_EQ(IDABORT, result);
    EXPECT_EQ(std::vector<std::string>{"Fault in dialog 100, BN_CLICKED of control 1: handler failure"}, libs().faults);
}

// On the main window's template, which is visible by style: a dialog that ends while it is being set up must never
// be shown nor run its show handler's work; one that does not end is shown as usual.
class ShowProbe : public CDialogEx {
public:
    ShowProbe() : CDialogEx(IDD_MAIN) {}
    bool endInInit = false;
    int shows = 0;
    void OnShowWindow(BOOL show, UINT status) {
        CDialogEx::OnShowWindow(show, status);
        if (show) {
            ++shows;
            PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
    }

protected:
    BOOL OnInitDialog() override {
        if (endInInit) {
            EndDialog(IDCANCEL);
            return FALSE;
        }
        return TRUE;
    }
    MessageMap GetMessageMap() const override {
        static const MessageMapEntry kMap[] = {msgmap::ShowWindow<&ShowProbe::OnShowWindow>()};
        return MakeMessageMap(kMap);
    }
};

TEST_F(Framework, ADialogEndedWhileBeingSetUpIsNeverShown) {
    const ScopedFake realModalLoops(seams::modalLoop, nullptr);
    for (const bool endInInit : {true, false}) {
        ShowProbe dialog;
        dialog.endInInit = endInInit;
        const INT_PTR result = dialog.DoModal();
        if (result == -1)
            GTEST_SKIP() << "no windows here";
        EXPECT_EQ(IDCANCEL, result);
        EXPECT_EQ(endInInit ? 0 : 1, dialog.shows) << (endInInit ? "ended in set-up" : "not ended");
    }
}

TEST_F(Framework, HalvernikLogsAFaultAsOneLevelOneLine) {
    AfxSetFaultHook(fnLogFault);
    ProbeDialog dialog;
    if (!dialog.Create())
        GTEST_SKIP() << "no windows here";
    SendMessageA(dialog.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_EQ(1u, libs().log.size());
    EXPECT_EQ(1, libs().log[0].messageLevel);
    EXPECT_EQ("%s", libs().log[0].format);
    EXPECT_EQ("Fault in dialog 100, BN_CLICKED of control 1: handler failure", libs().log[0].text);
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
    bool faultInDialog = false;
    BOOL InitInstance() override {
        if (fail)
            throw std::runtime_error("start-up failure");
        m_nExitCode = 7;
        if (faultInDialog) {
            ProbeDialog dialog;
            dialog.clickWhenShown = true;
            dialog.DoModal();
        }
        return FALSE;
    }
};

TEST_F(Framework, EntryPointRunsTheApplicationObjectAndReturnsItsExitCode) {
    WindowlessApp app;
    EXPECT_EQ(&app, AfxGetApp());
    EXPECT_EQ(7, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOW));
    EXPECT_TRUE(libs().faults.empty());
    app.fail = true;
    EXPECT_EQ(1, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOW));
    EXPECT_EQ(std::vector<std::string>{"Fault in start-up: start-up failure"}, libs().faults);
    app.m_nFaultExitCode = 10;
    EXPECT_EQ(10, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOW));
}

TEST_F(Framework, HandlerFaultMakesTheEntryPointFailWithOneLine) {
    const ScopedFake realModalLoops(seams::modalLoop, nullptr);
    WindowlessApp app;
    app.faultInDialog = true;
    const int code = WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOW);
    if (libs().faults.empty())
        GTEST_SKIP() << "no windows here";
    EXPECT_EQ(1, code);
    EXPECT_EQ(std::vector<std::string>{"Fault in dialog 100, BN_CLICKED of control 1: handler failure"}, libs().faults);
}

TEST_F(Framework, WithoutAnApplicationObjectTheEntryPointFails) {
    ASSERT_EQ(nullptr, AfxGetApp());
    EXPECT_EQ(1, WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOW));
}

}  // namespace
