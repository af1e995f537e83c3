# Adapter texts of the network module: hex and dashed hardware address, description match, bounded copies.
add_executable(network_native_tests ${CMAKE_CURRENT_LIST_DIR}/network_mactext_test.cpp)
target_include_directories(network_native_tests PRIVATE ${PROJECT_ROOT})
target_link_libraries(network_native_tests PRIVATE halvernik_mode_native gtest_main)
gtest_discover_tests(network_native_tests)
