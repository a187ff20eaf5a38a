# Runs at install time (from install(CODE) in packaging/CMakeLists.txt): writes a template
# with the prefix the files are being installed to, so that the installed file names the
# installed tree (also under `cmake --install --prefix` and in packages), never the build's.
# In: KVX_TEMPLATE, KVX_STAGE_ROOT (a folder of the build), KVX_NAME (the file's name),
# KVX_DESTINATION (relative to the prefix), and the relative install folders KVX_LIBDIR,
# KVX_INCLUDEDIR, KVX_DATADIR, KVX_BINDIR, and KVX_VERSION.
set(KVX_PREFIX "${CMAKE_INSTALL_PREFIX}")
# One staging folder per destination, so that installs to two places at once never meet.
string(SHA1 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(staged "${KVX_STAGE_ROOT}/${key}/${KVX_NAME}")
configure_file("${KVX_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL "${staged}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${KVX_DESTINATION}")
