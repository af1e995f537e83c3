// Names the case of a table that an expectation failed in, as SCOPED_TRACE does, but without the framework's
// per-thread bookkeeping: its first use on a thread starts a watcher thread in the test program, and with the
// 32-bit Wine loader emulated a second thread kills the process or makes it hang (tools/win32-stage.sh). Each
// failure inside the scope is followed by "  in case: <name>" (nested cases joined by " / ").
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace fakes {

class CaseTrace {
public:
    template <typename T>
    explicit CaseTrace(const T& name) : CaseTrace(Text{(::testing::Message() << name).GetString()}) {}
    ~CaseTrace();
    CaseTrace(const CaseTrace&) = delete;
    CaseTrace& operator=(const CaseTrace&) = delete;

private:
    struct Text {
        std::string text;
    };
    explicit CaseTrace(Text name);
};

}  // namespace fakes
