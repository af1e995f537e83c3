# Halvernik's portable logic (countdown arithmetic, shown device version, command-line options, the log's start
# line, the support report's text, the /json text, the answer to the end of the session) under the sanitizers.
add_executable(halvernik_native_tests
    ${PROJECT_ROOT}/tests/unit/halvernik/WatchLogicTest.cpp
    ${PROJECT_ROOT}/tests/unit/halvernik/CommandLineTest.cpp
    ${PROJECT_ROOT}/tests/unit/halvernik/RunFactsTest.cpp
    ${PROJECT_ROOT}/tests/unit/halvernik/SupportReportTest.cpp
    ${PROJECT_ROOT}/tests/unit/halvernik/JsonTest.cpp
    ${PROJECT_ROOT}/tests/unit/halvernik/SessionEndTest.cpp)
target_link_libraries(halvernik_native_tests PRIVATE halvernik_app_native gtest_main)
gtest_discover_tests(halvernik_native_tests)
