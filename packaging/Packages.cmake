# The Debian packages, one per install component (cpack -G DEB in the build folder):
#   libukvxcorelib1     the shared library and its data: what a host program needs to run
#   libukvxcorelib-dev  headers, the development link, pkg-config and CMake files, examples
#   kvxcam              the application and the camera viewer, with the user service
# and beside each a -dbgsym package (.ddeb) with the debug symbols of its binaries, found by
# their build ids (/usr/lib/debug/.build-id/). The split follows Debian's: a runtime package
# named after the SONAME that several host programs can share, its -dev package, and the
# programs apart. Dependencies on the Debian libraries linked come from dpkg-shlibdeps; each
# package holds its copyright file and changelog (Notices.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ukvxcorelib)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "uKvxCoreLib developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Stripped by CPack itself, once the debug symbols are split into the -dbgsym packages.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_COMPONENTS_ALL ${KVX_PACKAGED_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "uKvxCoreLib developers <maintainers@ukvxcorelib.invalid>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# kvxcam links the library being packaged: dpkg-shlibdeps finds it in the build, and the
# dependency on libukvxcorelib1 is the component dependency below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/api)
# Descriptions: the first line is the synopsis, the rest lines of at most 79 characters.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KVX_PACKAGE_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The PipeWire camera needs PipeWire's client configuration (client.conf) and modules, which come
# with pipewire-bin; without them libpipewire has nothing to connect with.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS pipewire-bin)
# The library registers itself with the loader's cache by dpkg's ldconfig trigger (the
# maintainer scripts CPack writes for a library are taken out again: DebianPostBuild.cmake).
# Its symbols file tells dpkg-shlibdeps of a host's package the version each export came with.
file(STRINGS ${CMAKE_SOURCE_DIR}/api/exports.map kvx_exports REGEX "^    KVX?_[A-Za-z]+;$")
set(kvx_symbols "libuKvxCoreLib.so.${PROJECT_VERSION_MAJOR} ${KVX_PACKAGE_runtime} #MINVER#\n")
string(APPEND kvx_symbols "* Build-Depends-Package: ${KVX_PACKAGE_development}\n")
string(APPEND kvx_symbols " UKVXCORELIB_1@UKVXCORELIB_1 1.0.0\n")
foreach(line ${kvx_exports})
  string(REGEX REPLACE "^ +([A-Za-z_]+);$" "\\1" export "${line}")
  string(APPEND kvx_symbols " ${export}@UKVXCORELIB_1 1.0.0\n")
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/symbols "${kvx_symbols}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/api/exports.map)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/triggers ${CMAKE_CURRENT_BINARY_DIR}/symbols)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/DebianPostBuild.cmake)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION [=[video core of a webcam-effects application
The shared library a host program drives through 32 C functions. It takes
frames from a webcam, a media file or a picture, runs the host's effect, a
digital zoom, face-tracking focus, brightness, contrast and automatic levels
on every frame, and publishes them on a virtual camera (shared memory, and
PipeWire where a daemon runs).]=])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${KVX_PACKAGE_development})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [=[video core of a webcam-effects application (development files)
The C header set (C99 and C++), the pkg-config and CMake package files, and a
C host and a C effect as examples, for programs that use libukvxcorelib1.]=])

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${KVX_PACKAGE_tools})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION video)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION [=[virtual camera with effects, zoom and face focus
kvxcam feeds a virtual camera from a webcam, a media file or a picture,
through sample effects, zoom, face focus and tone, optionally controlled from
a local web page (also as a systemd user service). pellucam-view reads the
camera into PNG files, a Y4M stream or a v4l2loopback device.]=])

include(CPack)
