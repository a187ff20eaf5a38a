# The Windows builds (cmake/toolchain-*-w64-mingw32.cmake). The 32-bit build: the library, each
# outside component as a DLL of its own, the camera filter and the tools land in bin/, with the
# field library DLLs they need and the library's data, so that bin/ can be copied next to a
# Windows host as it is. The 64-bit build (KVX_CAMERA_FILTER_ONLY) makes only the camera
# filter 64-bit programs load, into the 32-bit build's bin/ (KVX_WINDOWS_BIN), and its tests.
# mingw's C++, gcc and thread runtimes are linked into every DLL and program (-static): they
# are loaded into other people's programs, from folders that are not on any search path.
if(NOT KVX_WINDOWS_PREFIX)
  message(FATAL_ERROR "KVX_WINDOWS_PREFIX must name the field libraries (scripts/build-windows-libs.sh)")
endif()
if(NOT KVX_WINDOWS_BIN)
  set(KVX_WINDOWS_BIN ${CMAKE_BINARY_DIR}/bin)
endif()
file(MAKE_DIRECTORY ${KVX_WINDOWS_BIN})

# pkg-config answers from the field libraries only.
set(ENV{PKG_CONFIG_LIBDIR} ${KVX_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Windows 8 and later: WaitOnAddress, GetTickCount64, Media Foundation's source reader.
add_compile_definitions(_WIN32_WINNT=0x0602 WINVER=0x0602 UNICODE _UNICODE)

# The runtimes inside each binary. Libraries of their own (the field libraries' DLLs) are
# linked by the full path of their import library, which -static leaves as it is.
add_link_options(-static)

if(NOT KVX_CAMERA_FILTER_ONLY)
  file(GLOB KVX_FIELD_DLLS ${KVX_WINDOWS_PREFIX}/bin/*.dll)
  file(COPY ${KVX_FIELD_DLLS} DESTINATION ${KVX_WINDOWS_BIN})
  # The data the library and its components find beside their DLLs (platform/InstalledData).
  file(COPY ${KVX_WINDOWS_PREFIX}/share/opencv4/haarcascades/haarcascade_frontalface_default.xml
    DESTINATION ${KVX_WINDOWS_BIN})
endif()

# The wine prefix of this build, for what the build itself runs under wine (a tool that writes
# data files); scripts/test-windows.sh runs the tests in the same prefix.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KVX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine64 CACHE PATH "wine prefix of the 64-bit build")
  set(KVX_WINE_ARCH win64)
else()
  set(KVX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "wine prefix of the 32-bit build")
  set(KVX_WINE_ARCH win32)
endif()
set(KVX_WINE_RUN ${CMAKE_COMMAND} -E env WINEPREFIX=${KVX_WINE_PREFIX} WINEARCH=${KVX_WINE_ARCH} WINEDEBUG=-all
  "WINEDLLOVERRIDES=mscoree,mshtml=" ${KVX_WINE})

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
