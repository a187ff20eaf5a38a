# Cross-compiling for 64-bit Windows with Debian's mingw-w64: only the camera filter that
# 64-bit programs load, and its tests (cmake/MingwToolchain.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KVX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
