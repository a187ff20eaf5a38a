# What a host's build makes of the header set (tests/api and the Windows suites): every header
# compiled on its own, a C effect and the public records in C.
# Sources are named from the top of the tree, so this file can be included from any folder.
set(kvx_api_tests ${CMAKE_SOURCE_DIR}/tests/api)

# The public header set on its own: each header compiled alone as C99 and as C++11 and
# C++20, with -pedantic and every warning an error, as a host's build would meet it.
file(GLOB KVX_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/uKvxCoreLib/*.h)
list(APPEND KVX_PUBLIC_HEADERS ${KVX_GENERATED_INCLUDE_DIR}/uKvxCoreLib/KvxVersion.h)
set(header_checks_c)
set(header_checks_cxx)
foreach(header ${KVX_PUBLIC_HEADERS})
  get_filename_component(name ${header} NAME)
  get_filename_component(stem ${header} NAME_WE)
  foreach(ext c cpp)
    set(check ${CMAKE_CURRENT_BINARY_DIR}/header-checks/${stem}.${ext})
    # (The typedef keeps a header of macros only from leaving C an empty unit.)
    file(CONFIGURE OUTPUT ${check}
      CONTENT "#include <uKvxCoreLib/${name}>\n#include <uKvxCoreLib/${name}>\ntypedef int KvxHeaderCheckUnit;\n")
    if(ext STREQUAL "c")
      list(APPEND header_checks_c ${check})
    else()
      list(APPEND header_checks_cxx ${check})
    endif()
  endforeach()
endforeach()
set(kvx_host_warnings -Wall -Wextra -pedantic -Werror -Wconversion -Wsign-conversion -Wshadow)
add_library(kvx_header_check_c99 OBJECT ${header_checks_c})
set_target_properties(kvx_header_check_c99 PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(kvx_header_check_c99 PRIVATE ${kvx_host_warnings} -Wstrict-prototypes)
target_include_directories(kvx_header_check_c99 PRIVATE ${KVX_PUBLIC_INCLUDE_DIRS})
foreach(standard 11 20)
  add_library(kvx_header_check_cxx${standard} OBJECT ${header_checks_cxx})
  set_target_properties(kvx_header_check_cxx${standard} PROPERTIES
    CXX_STANDARD ${standard} CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  target_compile_options(kvx_header_check_cxx${standard} PRIVATE ${kvx_host_warnings})
  target_include_directories(kvx_header_check_cxx${standard} PRIVATE ${KVX_PUBLIC_INCLUDE_DIRS})
endforeach()

# A host effect written in C, called by the library.
add_library(kvx_c_table_effect STATIC ${kvx_api_tests}/CTableEffect.c)
set_target_properties(kvx_c_table_effect PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(kvx_c_table_effect PRIVATE -pedantic)
target_include_directories(kvx_c_table_effect PUBLIC ${KVX_PUBLIC_INCLUDE_DIRS})
# The public records as C and C++ see them (the 32-bit build runs the same test, tests/layout).
add_library(kvx_public_records_c STATIC ${CMAKE_SOURCE_DIR}/tests/layout/PublicRecordsC.c)
set_target_properties(kvx_public_records_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(kvx_public_records_c PRIVATE ${kvx_host_warnings})
target_include_directories(kvx_public_records_c PRIVATE ${KVX_PUBLIC_INCLUDE_DIRS})
