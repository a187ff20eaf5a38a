# kvx_add_test(<name> LABEL <unit|component|e2e|layout> SOURCES ... [LIBS ...])
# One GoogleTest binary whose cases are registered with CTest under the given label.
include(GoogleTest)
# The 32-bit layout build compiles GoogleTest from its sources itself (tests/layout).
if(NOT KVX_LAYOUT_ONLY)
  find_package(GTest REQUIRED)
endif()

function(kvx_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL}
    DISCOVERY_TIMEOUT 120)
endfunction()
