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

# A test program (suite or benchmark) that sets up its environment with
# setenv/unsetenv: on Windows those come from testkit/windows/.
function(mirelund_test_environment target)
  if(WIN32)
    target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/testkit/windows/test_environment.h)
  endif()
endfunction()

# The test tool that exists only on Linux: the WebDriver client of the
# desktop shell. A suite that needs it is left out of the Windows builds.
set(MIRELUND_LINUX_ONLY_TESTKITS testkit_webdriver)

# mirelund_test(NAME SOURCES ... DEPS ... [LINUX_ONLY_CASES gtest-pattern ...])
# LINUX_ONLY_CASES: cases that test Linux's own behaviour (the TZ variable,
# the XDG folders below $HOME); the Windows run leaves them out.
function(mirelund_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LINUX_ONLY_CASES" ${ARGN})
  if(WIN32)
    set(linux_only FALSE)
    foreach(dep IN LISTS T_DEPS)
      if(dep IN_LIST MIRELUND_LINUX_ONLY_TESTKITS)
        set(linux_only TRUE)
      endif()
    endforeach()
    if(linux_only)
      # A stand-in target, so that the suite's add_dependencies still hold.
      add_custom_target(${name})
      return()
    endif()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE MIRELUND_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  mirelund_test_environment(${name})
  mirelund_warnings(${name})
  if(NOT WIN32)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
  elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    # Under Wine each start of a program costs a second or so: one test per
    # suite, not one per case.
    list(JOIN T_LINUX_ONLY_CASES ":" excluded)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 --gtest_filter=-${excluded})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    if(serial_testkit IN_LIST T_DEPS)
      # Its printers are devices of the one Wine prefix (testkit/serial.h).
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_serial_ports)
    endif()
  endif()
endfunction()
