# The Debian packages, one per install component (cpack -G DEB in the build folder):
#   libukvxcorelib1     the shared library and its data: what a host program needs to run
#   libukvxcorelib-dev  headers, the development link, pkg-config and CMake files, examples
#   kvxcam              the application and the camera viewer, with the user service
# The split follows Debian's: a runtime package named after the SONAME that several host
# programs can share, its -dev package, and the programs apart. Dependencies on the Debian
# libraries linked come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ukvxcorelib)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "uKvxCoreLib developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Video core of a webcam-effects application")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "uKvxCoreLib developers <maintainers@ukvxcorelib.invalid>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# kvxcam links the library being packaged: dpkg-shlibdeps finds it in the build, and the
# dependency on libukvxcorelib1 is the component dependency below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/api)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libukvxcorelib1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION [=[video core of a webcam-effects application
 The shared library a host program drives through 32 C functions: frames from a webcam,
 a media file or a picture, the host's effect, zoom, face focus, brightness, contrast and
 automatic levels on every frame, published on a shared-memory virtual camera.]=])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libukvxcorelib-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [=[video core of a webcam-effects application (development files)
 The C header set (C99 and C++), pkg-config and CMake package files, and a C host and a
 C effect as examples.]=])

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kvxcam)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION video)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION [=[virtual camera with effects, zoom and face focus
 kvxcam feeds a virtual camera from a webcam, a media file or a picture, through sample
 effects, zoom, face focus and tone, optionally controlled from a local web page (also as
 a systemd user service). pellucam-view reads the camera into PNG files, a Y4M stream or
 a v4l2loopback device.]=])

include(CPack)
