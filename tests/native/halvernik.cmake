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

# The command line's parser and the /json writer under libFuzzer, built from the room's portable sources with the
# fuzzer's instrumentation. ctest gives each a short fixed run; longer runs by hand:
#   halvernik_command_line_fuzz -runs=1000000 -max_len=512
#   halvernik_json_fuzz -runs=1000000 -max_len=2048
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    native_room_sources(_app_sources halvernik_app_native)
    native_room_sources(_mode_sources_for_app halvernik_mode_native)
    native_room_sources(_framework_sources_for_app framework_native)
    foreach(_target halvernik_command_line_fuzz halvernik_json_fuzz)
        add_executable(${_target} ${CMAKE_CURRENT_LIST_DIR}/${_target}.cpp ${_app_sources} ${_mode_sources_for_app}
            ${_framework_sources_for_app})
        target_include_directories(${_target} PRIVATE ${PROJECT_ROOT} ${PROJECT_ROOT}/halvernik/app
            ${PROJECT_ROOT}/halvernik/mode ${PROJECT_ROOT}/framework)
        target_compile_options(${_target} PRIVATE -fsanitize=fuzzer)
        target_link_options(${_target} PRIVATE -fsanitize=fuzzer)
    endforeach()
    add_test(NAME halvernik_command_line_fuzz_short COMMAND halvernik_command_line_fuzz -runs=20000 -seed=1 -max_len=512)
    add_test(NAME halvernik_json_fuzz_short COMMAND halvernik_json_fuzz -runs=20000 -seed=1 -max_len=2048)
endif()
