# Compiles each probe of CMakeLists.txt beside this file with the command the build has for it (compile_commands.json,
# so with its room's include folders and flags) and checks the compiler's answer: a header of the same room or of a
# room below is found (the probe compiles), a header of a room above is not ("No such file"). The build tool is not
# run, so the test is quick and touches no other target.
# Then finds no include that climbs out of its folder in the rooms: "../" would reach any room.
# cmake -DBUILD_DIR=<build tree> -DROOMS_DIR=<halvernik/> -DPROBES=<target|room|header|expected;...> -P check.cmake
cmake_minimum_required(VERSION 3.20)
file(READ ${BUILD_DIR}/compile_commands.json _commands)

set(_failed 0)
foreach(_probe IN LISTS PROBES)
    string(REPLACE "|" ";" _probe "${_probe}")
    list(GET _probe 0 _target)
    list(GET _probe 1 _room)
    list(GET _probe 2 _header)
    list(GET _probe 3 _expected)
    # The probe's own entry, cut out of the file first: parsing the whole file once per entry takes minutes.
    string(REGEX MATCH "{[^{}]*/${_target}\\.cpp\"[^{}]*}" _entry "${_commands}")
    if(NOT _entry)
        message(STATUS "FAILED: no compile command for ${_target} in ${BUILD_DIR}/compile_commands.json")
        set(_failed 1)
        continue()
    endif()
    string(JSON _command GET "${_entry}" command)
    string(JSON _directory GET "${_entry}" directory)
    separate_arguments(_command UNIX_COMMAND "${_command}")
    list(APPEND _command -fsyntax-only)
    # The compiler's messages in English whatever the locale: the answer is read from their text.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C LANGUAGE= ${_command} WORKING_DIRECTORY ${_directory}
        RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    string(REGEX MATCH "${_target}\\.cpp[:0-9]*: fatal error: [^\n]*No such file" _missing "${_out}")
    if(_expected STREQUAL "found" AND _rc EQUAL 0)
        message(STATUS "ok: ${_room}/ includes \"${_header}\"")
    elseif(_expected STREQUAL "not found" AND NOT _rc EQUAL 0 AND _missing)
        message(STATUS "ok: ${_room}/ cannot include \"${_header}\"")
    else()
        message(STATUS "FAILED: ${_room}/ including \"${_header}\" should give \"${_expected}\":\n${_out}")
        set(_failed 1)
    endif()
endforeach()

if(ROOMS_DIR)
    file(GLOB _sources ${ROOMS_DIR}/*/*.cpp ${ROOMS_DIR}/*/*.h)
    foreach(_source IN LISTS _sources)
        file(STRINGS ${_source} _climbs REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\./")
        if(_climbs)
            message(STATUS "FAILED: ${_source} includes by a path out of its folder: ${_climbs}")
            set(_failed 1)
        endif()
    endforeach()
endif()

if(_failed)
    message(FATAL_ERROR "A room sees a header it should not, or misses one it should see.")
endif()
