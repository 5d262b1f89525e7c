# Helpers shared by every module: warnings as errors on our own code, one
# static library per module, tests discovered by CTest.

function(mirelund_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# mirelund_module(NAME SOURCES ... DEPS ...)
# A module is a folder with a small public header in include/.
function(mirelund_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  mirelund_warnings(${name})
endfunction()

# mirelund_test(NAME SOURCES ... DEPS ...)
function(mirelund_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE MIRELUND_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  mirelund_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
endfunction()
