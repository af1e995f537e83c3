# The console twin's command-line tail and its answers to console events (headers only), under the sanitizers.
add_executable(console_native_tests ${CMAKE_CURRENT_LIST_DIR}/console_argument_tail_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_control_events_test.cpp)
target_include_directories(console_native_tests PRIVATE ${PROJECT_ROOT})
target_link_libraries(console_native_tests PRIVATE gtest_main)
gtest_discover_tests(console_native_tests)
