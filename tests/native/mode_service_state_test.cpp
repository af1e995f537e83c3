// The client service as the service manager reports it: what each mode accepts, and how a reading is told.
#include <gtest/gtest.h>

#include <string>

#include "halvernik/mode/ServiceState.h"

namespace {

struct ReadingCase {
    const char* name;
    ServiceReading reading;
    bool roamingInLine;
    bool nonRoamingInLine;
    std::string told;
};

const ReadingCase kCases[] = {
    {"running_automatic", ServiceReading::Read(4, 2), true, false, "state 4 (running), start type 2 (automatic)"},
    {"running_on_demand", ServiceReading::Read(4, 3), false, false, "state 4 (running), start type 3 (on demand)"},
    {"start_pending_automatic", ServiceReading::Read(2, 2), false, false,
     "state 2 (start pending), start type 2 (automatic)"},
    {"stopped_disabled", ServiceReading::Read(1, 4), false, true, "state 1 (stopped), start type 4 (disabled)"},
    {"stopped_automatic", ServiceReading::Read(1, 2), false, false, "state 1 (stopped), start type 2 (automatic)"},
    {"stop_pending_disabled", ServiceReading::Read(3, 4), false, false,
     "state 3 (stop pending), start type 4 (disabled)"},
    {"paused", ServiceReading::Read(7, 2), false, false, "state 7 (paused), start type 2 (automatic)"},
    {"numbers_no_service_has", ServiceReading::Read(0, 9), false, false, "state 0 (unknown), start type 9 (unknown)"},
    // Neither an absent service nor one that could not be read is ever taken for stopped or running.
    {"not_installed", ServiceReading::NotInstalled(), false, false, "not installed (error 1060)"},
    {"access_denied", ServiceReading::Unknown("OpenService", 5), false, false,
     "not read: OpenService failed (error 5)"},
    {"manager_not_answering", ServiceReading::Unknown("OpenSCManager", 1722), false, false,
     "not read: OpenSCManager failed (error 1722)"},
    {"unknown_without_a_call", ServiceReading(), false, false, "not read: the service manager failed (error 0)"},
};

class ServiceReadingCase : public testing::TestWithParam<ReadingCase> {};

TEST_P(ServiceReadingCase, IsInLineOnlyWithWhatItsModeWantsAndSaysWhatWasRead) {
    const ReadingCase& c = GetParam();
    EXPECT_EQ(fnServiceInLineWith(c.reading, true), c.roamingInLine);
    EXPECT_EQ(fnServiceInLineWith(c.reading, false), c.nonRoamingInLine);
    EXPECT_EQ(fnDescribeServiceReading(c.reading), c.told);
}

INSTANTIATE_TEST_SUITE_P(Readings,
                         ServiceReadingCase,
                         testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReadingCase>& info) { return info.param.name; });

TEST(ServiceReadingLines, StateAndStartTypeOnTheirOwnLines) {
    EXPECT_EQ(fnDescribeServiceState(ServiceReading::Read(4, 2)), "4 (running)");
    EXPECT_EQ(fnDescribeServiceStartType(ServiceReading::Read(4, 2)), "2 (automatic)");
    EXPECT_EQ(fnDescribeServiceState(ServiceReading::NotInstalled()), "not installed");
    EXPECT_EQ(fnDescribeServiceStartType(ServiceReading::Unknown("QueryServiceConfig", 5)),
              "not read: QueryServiceConfig failed (error 5)");
}

}  // namespace
