# KVX3Link's portable parts (frame codec, box session, port map) and their tests, under ASan and UBSan.
add_executable(kvx3link_native_tests
    ${CMAKE_CURRENT_LIST_DIR}/kvx3link_frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kvx3link_session_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kvx3link_portmap_test.cpp)
target_link_libraries(kvx3link_native_tests PRIVATE kvx3link_native gtest_main)
gtest_discover_tests(kvx3link_native_tests)

# Fuzz target for the frame reader, the session's reply checks and the port map parser (bytes from the line and
# from a file):
#   kvx3link_frame_fuzz -max_total_time=60
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    native_room_sources(_kvx3link_sources kvx3link_native)
    add_executable(kvx3link_frame_fuzz ${CMAKE_CURRENT_LIST_DIR}/kvx3link_frame_fuzz.cpp ${_kvx3link_sources})
    target_include_directories(kvx3link_frame_fuzz PRIVATE ${PROJECT_ROOT}/kvx3link)
    target_compile_options(kvx3link_frame_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(kvx3link_frame_fuzz PRIVATE -fsanitize=fuzzer)
    add_test(NAME kvx3link_frame_fuzz_short COMMAND kvx3link_frame_fuzz -runs=20000 -seed=1 -max_len=600)
endif()
