# The 32-bit Windows build (cmake/toolchain-i686-w64-mingw32.cmake): the library, each outside
# component as a DLL of its own and the tools land in bin/, together with every DLL they need
# (mingw's C++, gcc and thread runtimes and the field libraries), so that bin/ can be copied
# next to a Windows host as it is.
if(NOT KVX_WINDOWS_PREFIX)
  message(FATAL_ERROR "KVX_WINDOWS_PREFIX must name the field libraries (scripts/build-windows-libs.sh)")
endif()
set(KVX_WINDOWS_BIN ${CMAKE_BINARY_DIR}/bin)
file(MAKE_DIRECTORY ${KVX_WINDOWS_BIN})

# pkg-config answers from the field libraries only.
set(ENV{PKG_CONFIG_LIBDIR} ${KVX_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Windows 8 and later: WaitOnAddress, GetTickCount64, Media Foundation's source reader.
add_compile_definitions(_WIN32_WINNT=0x0602 WINVER=0x0602 UNICODE _UNICODE)

set(KVX_WINDOWS_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    find_file(path_${dll} ${dll} PATHS /usr/${KVX_MINGW_TRIPLE}/lib /usr/lib/gcc/${KVX_MINGW_TRIPLE}
      PATH_SUFFIXES 12-posix 13-posix 14-posix NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(path ${path_${dll}})
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "mingw runtime ${dll} not found")
  endif()
  list(APPEND KVX_WINDOWS_RUNTIME_DLLS ${path})
endforeach()
file(GLOB KVX_FIELD_DLLS ${KVX_WINDOWS_PREFIX}/bin/*.dll)
file(COPY ${KVX_WINDOWS_RUNTIME_DLLS} ${KVX_FIELD_DLLS} DESTINATION ${KVX_WINDOWS_BIN})
# The data the library and its components find beside their DLLs (platform/InstalledData).
file(COPY ${KVX_WINDOWS_PREFIX}/share/opencv4/haarcascades/haarcascade_frontalface_default.xml
  DESTINATION ${KVX_WINDOWS_BIN})

# kvx_component_dll(<file name> DEF <exports.def> SOURCES ... LIBS ...)
# One outside component as the DLL the library loads: its export table is exactly the .def.
function(kvx_component_dll name)
  cmake_parse_arguments(ARG "" "DEF" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES} ${ARG_DEF})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${KVX_WINDOWS_BIN}
    LINK_DEPENDS ${ARG_DEF})
  set_property(GLOBAL APPEND PROPERTY KVX_COMPONENT_DLLS ${name})
endfunction()

# Programs a user runs go to bin/ beside the DLLs.
function(kvx_windows_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KVX_WINDOWS_BIN})
endfunction()
