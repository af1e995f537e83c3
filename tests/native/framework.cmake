# The framework's path texts (folder part, file title) in double-byte code pages, and the console writer's portable
# part (the write-all loop, the line relay).
add_executable(framework_native_tests ${CMAKE_CURRENT_LIST_DIR}/framework_pathtext_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/framework_console_text_test.cpp)
target_include_directories(framework_native_tests PRIVATE ${PROJECT_ROOT})
target_link_libraries(framework_native_tests PRIVATE framework_native gtest_main)
gtest_discover_tests(framework_native_tests)
