// The client service's state read from a service query's output: the number after STATE, in any language.
#include <gtest/gtest.h>

#include <cctype>

#include <optional>
#include <string>

#include "halvernik/mode/ServiceState.h"

namespace {

struct StateCase {
    const char* name;
    std::string output;
    std::optional<int> state;
};

const StateCase kCases[] = {
    {"running",
     "\r\nSERVICE_NAME: vhclient \r\n        TYPE               : 10  WIN32_OWN_PROCESS  \r\n"
     "        STATE              : 4  RUNNING \r\n                                (STOPPABLE, NOT_PAUSABLE)\r\n"
     "        WIN32_EXIT_CODE    : 0  (0x0)\r\n",
     4},
    {"stop pending, word in another language", "        STATE              : 3  ARRET_EN_COURS\r\n", 3},
    {"stopped, no word, lines ending in LF", "SERVICE_NAME: vhclient\n        STATE : 1\n", 1},
    {"tab before the colon", "\tSTATE\t:\t2  START_PENDING", 2},
    {"first state line counts", "STATE : 1 STOPPED\r\nSTATE : 4 RUNNING\r\n", 1},
    {"no state line: the service is unknown",
     "[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\r\n\r\nThe specified service does not exist as an "
     "installed service.\r\n",
     std::nullopt},
    {"empty", "", std::nullopt},
    {"field name in other letters", "        State              : 4  RUNNING\r\n", std::nullopt},
    {"a longer field name", "        STATE_FLAGS        : 4\r\n", std::nullopt},
    {"no number", "        STATE              :   RUNNING\r\n", std::nullopt},
    {"number glued to a word", "        STATE              : 4RUNNING\r\n", std::nullopt},
    {"no state 0", "        STATE              : 0  NONE\r\n", std::nullopt},
    {"no state 8", "        STATE              : 8  NONE\r\n", std::nullopt},
    {"a number that would overflow", "        STATE              : 99999999999999999999 X\r\n", std::nullopt},
    {"state line cut after the colon", "        STATE              :", std::nullopt},
};

class ServiceState : public testing::TestWithParam<StateCase> {};

TEST_P(ServiceState, IsTheNumberAfterTheStateField) {
    EXPECT_EQ(fnServiceStateFromQuery(GetParam().output), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(Outputs,
                         ServiceState,
                         testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StateCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

}  // namespace
