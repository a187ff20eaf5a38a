# Cross-compiling for 32-bit Windows with Debian's mingw-w64: the library, its components,
# tools and tests (cmake/MingwToolchain.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KVX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
