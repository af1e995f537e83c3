# The console twin's command-line tail and its answers to console events (headers only), under the sanitizers.
add_executable(console_native_tests ${CMAKE_CURRENT_LIST_DIR}/console_argument_tail_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_control_events_test.cpp)
target_include_directories(console_native_tests PRIVATE ${PROJECT_ROOT})
target_link_libraries(console_native_tests PRIVATE gtest_main)
gtest_discover_tests(console_native_tests)

# What the twin takes in under libFuzzer: the command line's tail and the relay of the pipe's pieces. ctest gives it a
# short fixed run; longer runs by hand:
#   console_twin_fuzz -runs=1000000 <corpus folder>
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    native_room_sources(_framework_sources framework_native)
    add_executable(console_twin_fuzz ${CMAKE_CURRENT_LIST_DIR}/console_twin_fuzz.cpp ${_framework_sources})
    target_include_directories(console_twin_fuzz PRIVATE ${PROJECT_ROOT} ${PROJECT_ROOT}/framework)
    target_compile_options(console_twin_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(console_twin_fuzz PRIVATE -fsanitize=fuzzer)
    add_test(NAME console_twin_fuzz_short COMMAND console_twin_fuzz -runs=20000 -seed=1 -max_len=1024)
endif()
