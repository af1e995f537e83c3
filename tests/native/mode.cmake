# Portable parts of the mode change, the launcher and the definition tool, with their tests (ASan, UBSan).
add_executable(mode_native_tests
    ${CMAKE_CURRENT_LIST_DIR}/mode_arguments_rewrite_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mode_service_state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mode_service_wait_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mode_access_rules_test.cpp)
target_include_directories(mode_native_tests PRIVATE ${PROJECT_ROOT})
target_link_libraries(mode_native_tests PRIVATE halvernik_mode_native gtest_main)
gtest_discover_tests(mode_native_tests)

add_executable(pendrill_native_tests ${CMAKE_CURRENT_LIST_DIR}/pendrill_file_argument_test.cpp)
target_include_directories(pendrill_native_tests PRIVATE ${PROJECT_ROOT})
target_link_libraries(pendrill_native_tests PRIVATE pendrill_native gtest_main)
gtest_discover_tests(pendrill_native_tests)

add_executable(ostivar_native_tests ${CMAKE_CURRENT_LIST_DIR}/ostivar_task_definition_test.cpp)
target_include_directories(ostivar_native_tests PRIVATE ${PROJECT_ROOT})
target_compile_definitions(ostivar_native_tests PRIVATE PROJECT_ROOT="${PROJECT_ROOT}")
target_link_libraries(ostivar_native_tests PRIVATE ostivar_native gtest_main)
gtest_discover_tests(ostivar_native_tests)

# The three parsers under libFuzzer, built from their rooms' portable sources with the fuzzer's instrumentation.
# ctest gives it a short fixed run; longer runs by hand:
#   mode_fuzz -max_total_time=60 <corpus folder>
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    native_room_sources(_mode_sources halvernik_mode_native)
    native_room_sources(_ostivar_sources ostivar_native)
    native_room_sources(_pendrill_sources pendrill_native)
    native_room_sources(_framework_sources framework_native)
    add_executable(mode_fuzz ${CMAKE_CURRENT_LIST_DIR}/mode_fuzz.cpp ${_mode_sources} ${_ostivar_sources}
        ${_pendrill_sources} ${_framework_sources})
    target_include_directories(mode_fuzz PRIVATE ${PROJECT_ROOT} ${PROJECT_ROOT}/framework)
    target_compile_options(mode_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(mode_fuzz PRIVATE -fsanitize=fuzzer)
    add_test(NAME mode_fuzz_short COMMAND mode_fuzz -runs=5000 -seed=1 -max_len=1024)
endif()
