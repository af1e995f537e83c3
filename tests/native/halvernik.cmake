# Halvernik's portable logic (countdown arithmetic, shown device version) under the sanitizers.
add_executable(halvernik_native_tests
    ${PROJECT_ROOT}/halvernik/ui/WatchLogic.cpp
    ${PROJECT_ROOT}/tests/unit/halvernik/WatchLogicTest.cpp)
target_include_directories(halvernik_native_tests PRIVATE ${PROJECT_ROOT}/halvernik/ui)
target_link_libraries(halvernik_native_tests PRIVATE gtest_main)
gtest_discover_tests(halvernik_native_tests)
