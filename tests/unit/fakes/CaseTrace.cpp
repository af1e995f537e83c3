#include "CaseTrace.h"

#include <cstdio>
#include <vector>

namespace fakes {
namespace {

std::vector<std::string>& OpenCases() {
    static std::vector<std::string> cases;
    return cases;
}

class CaseListener : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed() || OpenCases().empty()) {
            return;
        }
        std::string names;
        for (const std::string& name : OpenCases()) {
            names += (names.empty() ? "" : " / ") + name;
        }
        std::printf("  in case: %s\n", names.c_str());
        std::fflush(stdout);
    }
};

}  // namespace

CaseTrace::CaseTrace(Text name) {
    // Added once, the first time a test names its cases, after the printer that shows the failure itself.
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new CaseListener);
        return true;
    }();
    (void)listening;
    OpenCases().push_back(std::move(name.text));
}

CaseTrace::~CaseTrace() {
    OpenCases().pop_back();
}

}  // namespace fakes
