# Halvernik's portable logic (countdown arithmetic, shown device version, command-line options, the log's start
# line, the support report's text) under the sanitizers.
add_executable(halvernik_native_tests
    ${PROJECT_ROOT}/halvernik/mode/WatchLogic.cpp
    ${PROJECT_ROOT}/halvernik/app/CommandLine.cpp
    ${PROJECT_ROOT}/halvernik/app/RunFacts.cpp
    ${PROJECT_ROOT}/halvernik/app/SupportReport.cpp
    ${PROJECT_ROOT}/tests/unit/halvernik/WatchLogicTest.cpp
    ${PROJECT_ROOT}/tests/unit/halvernik/CommandLineTest.cpp
    ${PROJECT_ROOT}/tests/unit/halvernik/RunFactsTest.cpp
    ${PROJECT_ROOT}/tests/unit/halvernik/SupportReportTest.cpp)
target_include_directories(halvernik_native_tests PRIVATE ${PROJECT_ROOT}/halvernik/mode ${PROJECT_ROOT}/halvernik/app)
target_link_libraries(halvernik_native_tests PRIVATE gtest_main)
gtest_discover_tests(halvernik_native_tests)
