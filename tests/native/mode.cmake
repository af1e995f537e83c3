# Portable parts of the mode change, the launcher and the definition tool, with their tests (ASan, UBSan).
add_executable(mode_native_tests
    ${PROJECT_ROOT}/halvernik/mode/ArgumentsRewrite.cpp
    ${PROJECT_ROOT}/halvernik/mode/AccessRules.cpp
    ${PROJECT_ROOT}/halvernik/mode/ServiceState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mode_arguments_rewrite_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mode_service_state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mode_access_rules_test.cpp)
target_include_directories(mode_native_tests PRIVATE ${PROJECT_ROOT})
target_link_libraries(mode_native_tests PRIVATE gtest_main)
gtest_discover_tests(mode_native_tests)

add_executable(pendrill_native_tests
    ${PROJECT_ROOT}/pendrill/FileArgument.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pendrill_file_argument_test.cpp)
target_include_directories(pendrill_native_tests PRIVATE ${PROJECT_ROOT})
target_link_libraries(pendrill_native_tests PRIVATE gtest_main)
gtest_discover_tests(pendrill_native_tests)

add_executable(ostivar_native_tests
    ${PROJECT_ROOT}/ostivar/TaskDefinition.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ostivar_task_definition_test.cpp)
target_include_directories(ostivar_native_tests PRIVATE ${PROJECT_ROOT})
target_compile_definitions(ostivar_native_tests PRIVATE PROJECT_ROOT="${PROJECT_ROOT}")
target_link_libraries(ostivar_native_tests PRIVATE gtest_main)
gtest_discover_tests(ostivar_native_tests)

# The three parsers under libFuzzer. ctest gives it a short fixed run; longer runs by hand:
#   mode_fuzz -max_total_time=60 <corpus folder>
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(mode_fuzz ${CMAKE_CURRENT_LIST_DIR}/mode_fuzz.cpp
        ${PROJECT_ROOT}/halvernik/mode/ArgumentsRewrite.cpp
        ${PROJECT_ROOT}/ostivar/TaskDefinition.cpp
        ${PROJECT_ROOT}/pendrill/FileArgument.cpp)
    target_include_directories(mode_fuzz PRIVATE ${PROJECT_ROOT})
    target_compile_options(mode_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(mode_fuzz PRIVATE -fsanitize=fuzzer)
    add_test(NAME mode_fuzz_short COMMAND mode_fuzz -runs=5000 -seed=1 -max_len=1024)
endif()
