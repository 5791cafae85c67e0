# kelpa_add_test(NAME SOURCES src... [LIBS lib...] [ENV VAR=value...] [LABELS label...])
# One GoogleTest program, registered as one ctest test. On the Windows build ctest runs it under
# Wine through CMAKE_CROSSCOMPILING_EMULATOR. A single case runs with
#   build/native/bin/NAME --gtest_filter='Suite.Case'
function(kelpa_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KELPA_BIN=${CMAKE_BINARY_DIR}/bin;KELPA_SOURCE=${CMAKE_SOURCE_DIR};${T_ENV}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# kelpa_add_script_test(NAME SCRIPT [ARGS...]): a bash test (interop with the peer archivers).
function(kelpa_add_script_test name script)
  add_test(NAME ${name} COMMAND bash ${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KELPA_BIN=${CMAKE_BINARY_DIR}/bin;KELPA_SOURCE=${CMAKE_SOURCE_DIR}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    TIMEOUT 900)
endfunction()

# kelpa_add_cp932_run(NAME PROGRAM FILTER): PROGRAM's cases that FILTER selects, once more under
# code page 932 (Windows; Wine takes the ANSI code page from the Japanese locale), as test NAME.
function(kelpa_add_cp932_run name program filter)
  add_test(NAME ${name} COMMAND ${program} --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "LC_ALL=ja_JP.UTF-8;KELPA_BIN=${CMAKE_BINARY_DIR}/bin;KELPA_SOURCE=${CMAKE_SOURCE_DIR}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    TIMEOUT 600)
endfunction()
