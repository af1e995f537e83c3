// Fixture for tests that create Halvernik's dialogs modeless and call their handlers directly.
#pragma once

#include <memory>

#include "AppState.h"
#include "FakeTest.h"
#include "MarvessaDlg.h"
#include "resource.h"

class DialogTest : public fakes::FakeTest {
protected:
    // Creates the main dialog as the operator would see it after start-up (initialised and shown); skips the test
    // where no window can be created.
    CMarvessaDlg& CreateMain() {
        main_ = std::make_unique<CMarvessaDlg>();
        if (!main_->Create()) {
            skipped_ = true;
        }
        return *main_;
    }

    // Handles whatever the dialog posted to itself.
    static void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // A resumed run: the box kind is taken from the settings, the module question is skipped.
    void Resumed(int module = 2) {
        libs().Ini("Status", "Module") = module;
        libs().Ini("Status", "Run") = 1;
    }

    bool skipped_ = false;
    std::unique_ptr<CMarvessaDlg> main_;
};

#define CREATE_MAIN_OR_SKIP(dlg)                                                           \
    CMarvessaDlg& dlg = CreateMain();                                                      \
    if (skipped_) {                                                                        \
        GTEST_SKIP() << "no windows here (run the tests with a display, e.g. under Xvfb)"; \
    }
