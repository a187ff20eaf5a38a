# kvx_add_test(<name> LABEL <unit|component|e2e|layout> SOURCES ... [LIBS ...] [PROPERTIES ...]
#              [SHARDS <n>])
# One GoogleTest binary whose cases are registered with CTest under the given label (and the
# further test properties given, such as a fixture they require), one CTest test a case; with
# SHARDS, n CTest tests that each run their share of the cases in one process (for suites whose
# fixture costs more to make than a case takes: it is made once a share).
include(GoogleTest)
# The 32-bit layout build compiles GoogleTest from its sources itself (tests/layout); a cross
# build compiles it here from the sources Debian ships, with the cross compiler.
if(CMAKE_CROSSCOMPILING AND NOT KVX_LAYOUT_ONLY)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gmock gtest_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
elseif(NOT KVX_LAYOUT_ONLY)
  find_package(GTest REQUIRED)
endif()

function(kvx_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;SHARDS" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # One run of the whole binary under the emulator (wine): starting it once per case
    # would cost more than the cases.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600 ${ARG_PROPERTIES})
    if(KVX_WINDOWS_BIN)
      # wine reads WINEPATH as Windows paths; its Z: drive is the build machine's root.
      string(REPLACE "/" "\\" wine_bin "Z:${KVX_WINDOWS_BIN}")
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "WINEPATH=${wine_bin}")
    endif()
  elseif(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}.share${shard}of${ARG_SHARDS} COMMAND ${name})
      # Started first (COST), so that the long shares do not trail at the end of a run.
      set_tests_properties(${name}.share${shard}of${ARG_SHARDS} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 1200
        COST 100 ${ARG_PROPERTIES} ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    gtest_discover_tests(${name}
      PROPERTIES LABELS ${ARG_LABEL} ${ARG_PROPERTIES}
      DISCOVERY_TIMEOUT 120)
  endif()
endfunction()
