# Test helpers. Every test carries one area label so an area runs alone: ctest -L <area>.
# A test's cost is its time limit: with no times of an earlier run, ctest starts the longest
# tests first, so a parallel run does not end waiting on one long test started last.
# Test programs link quorvane_test_main, which points HOME and the XDG folders at a fresh
# temporary folder before any test runs; ctest sets the same for every other test too.

find_package(GTest REQUIRED)
include(GoogleTest)

set(QUORVANE_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
set(QUORVANE_TEST_ENV
  HOME=${QUORVANE_TEST_HOME}
  XDG_CACHE_HOME=${QUORVANE_TEST_HOME}/.cache
  XDG_STATE_HOME=${QUORVANE_TEST_HOME}/.local/state
  XDG_CONFIG_HOME=${QUORVANE_TEST_HOME}/.config
  XDG_DATA_HOME=${QUORVANE_TEST_HOME}/.local/share)

# quorvane_add_gtest(<target> LABEL <area> SOURCES <files...> [LIBRARIES <targets...>] [XVFB]
#                    [SCREEN <width>x<height>] [TIMEOUT <s>] [PROCESSORS <n>])
# PROCESSORS: ctest slots the test takes (default 1, 2 with XVFB). SCREEN: the Xvfb screen's size.
function(quorvane_add_gtest target)
  cmake_parse_arguments(arg "XVFB" "LABEL;TIMEOUT;PROCESSORS;SCREEN" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT arg_LABEL)
    message(FATAL_ERROR "quorvane_add_gtest(${target}) needs a LABEL")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} quorvane_test_main GTest::gtest GTest::gmock)
  set(launcher)
  set(processors 1)
  if(arg_XVFB)
    set(launcher ${CMAKE_SOURCE_DIR}/scripts/with-display)
    if(arg_SCREEN)
      set(launcher env QUORVANE_TEST_SCREEN=${arg_SCREEN} ${launcher})
    endif()
    # A display test runs an X server and browser processes besides itself: it takes two of
    # ctest's slots, so a parallel run does not oversubscribe the machine.
    set(processors 2)
  endif()
  if(arg_PROCESSORS)
    set(processors ${arg_PROCESSORS})
  endif()
  if(launcher)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${arg_TIMEOUT} COST ${arg_TIMEOUT} PROCESSORS ${processors} ENVIRONMENT "${QUORVANE_TEST_ENV}")
endfunction()

# quorvane_add_node_test(<name> LABEL <area> SCRIPT <file> [ARGS ...] [BROWSER])
# BROWSER: the test drives Chromium, whose processes take a second ctest slot.
function(quorvane_add_node_test name)
  cmake_parse_arguments(arg "BROWSER" "LABEL;SCRIPT;TIMEOUT" "ARGS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  find_program(QUORVANE_NODE node REQUIRED)
  add_test(NAME ${name}
    COMMAND ${QUORVANE_NODE} --test --test-reporter=spec ${arg_SCRIPT} ${arg_ARGS}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set(processors 1)
  if(arg_BROWSER)
    set(processors 2)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${arg_TIMEOUT} COST ${arg_TIMEOUT}
    PROCESSORS ${processors} ENVIRONMENT "${QUORVANE_TEST_ENV}")
endfunction()
