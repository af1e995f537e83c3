# Nimbrel's portable text logic (settings-file text and encodings, log lines) and its tests.
add_executable(nimbrel_native_tests
    ${CMAKE_CURRENT_LIST_DIR}/nimbrel_initext_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/nimbrel_logline_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/nimbrel_encoding_test.cpp)
target_link_libraries(nimbrel_native_tests PRIVATE nimbrel_native gtest_main)
gtest_discover_tests(nimbrel_native_tests)

# The parser under libFuzzer. ctest gives it a short fixed run; longer runs by hand:
#   nimbrel_ini_fuzz -max_total_time=60 <corpus folder>
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    native_room_sources(_nimbrel_sources nimbrel_native)
    add_executable(nimbrel_ini_fuzz ${CMAKE_CURRENT_LIST_DIR}/nimbrel_ini_fuzz.cpp ${_nimbrel_sources})
    target_include_directories(nimbrel_ini_fuzz PRIVATE ${PROJECT_ROOT}/nimbrel)
    target_compile_options(nimbrel_ini_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(nimbrel_ini_fuzz PRIVATE -fsanitize=fuzzer)
    add_test(NAME nimbrel_ini_fuzz_short COMMAND nimbrel_ini_fuzz -runs=5000 -seed=1 -max_len=512)
endif()
