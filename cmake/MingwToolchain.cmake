# What the two mingw-w64 toolchain files share: Debian's cross compilers of the posix thread
# model (so that std::thread and std::mutex exist), headers, libraries and packages only from
# the cross tree, and wine to run what is built. The including file sets KVX_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first.
# KVX_WINDOWS_PREFIX names the folder of the cross-built field libraries
# (scripts/build-windows-libs.sh prints it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KVX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KVX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KVX_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KVX_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

if(NOT KVX_WINDOWS_PREFIX AND DEFINED ENV{KVX_WINDOWS_PREFIX})
  set(KVX_WINDOWS_PREFIX $ENV{KVX_WINDOWS_PREFIX})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KVX_WINDOWS_PREFIX)

# Headers, libraries and packages come only from the cross tree, never from the build
# machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${KVX_MINGW_TRIPLE} ${KVX_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KVX_WINE wine)
if(KVX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVX_WINE})
endif()
