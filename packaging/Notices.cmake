# The licence and copyright notices, and the Debian changelog, of what is installed.
#
# A package's copyright file is assembled from copyright/: header.dep5 (the project's own
# files, Expat), then the stanzas of the files that package holds beside them, named
# <component>-NN-<what>.dep5 (runtime-20-face-cascade.dep5 ...), then the text of each licence
# those stanzas name (license-<Name>.dep5). A file installed that is not ours (kvxcam's
# segmentation models: tools-20-segmentation-models.dep5) brings its own <component>-NN-<name>.dep5
# and, for a licence not there yet nor in Debian's common licences, its license-<Name>.dep5;
# nothing else needs to change.
#
# The packages' names, by install component (Packages.cmake builds them).
set(KVX_PACKAGE_runtime libukvxcorelib1)
set(KVX_PACKAGE_development libukvxcorelib-dev)
set(KVX_PACKAGE_tools kvxcam)
set(KVX_PACKAGED_COMPONENTS runtime development)
if(KVX_TOOLS)
  list(APPEND KVX_PACKAGED_COMPONENTS tools)
endif()

set(kvx_notices ${CMAKE_CURRENT_SOURCE_DIR}/copyright)
file(GLOB kvx_notice_files CONFIGURE_DEPENDS ${kvx_notices}/*.dep5)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kvx_notice_files})

# kvx_copyright(<out> <component>...): the copyright file of what those components install.
function(kvx_copyright out)
  file(READ ${kvx_notices}/header.dep5 text)
  foreach(component ${ARGN})
    file(GLOB stanzas ${kvx_notices}/${component}-*.dep5)
    list(SORT stanzas)
    foreach(stanza ${stanzas})
      file(READ ${stanza} part)
      string(APPEND text "\n${part}")
    endforeach()
  endforeach()
  file(GLOB licenses ${kvx_notices}/license-*.dep5)
  list(SORT licenses)
  foreach(license ${licenses})
    get_filename_component(name ${license} NAME_WE)
    string(REGEX REPLACE "^license-" "" name ${name})
    if(text MATCHES "\nLicense: ${name}\n")  # named by a Files paragraph
      file(READ ${license} part)
      string(APPEND text "\n${part}")
    endif()
  endforeach()
  file(WRITE ${out} "${text}")
endfunction()

# The Debian changelog (a native package's, compressed as Debian keeps it). Its newest entry and
# CHANGELOG.md must both be the project's version: a release names itself in both.
set(kvx_debian_changelog ${CMAKE_CURRENT_SOURCE_DIR}/debian-changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kvx_debian_changelog} ${CMAKE_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${kvx_debian_changelog} kvx_newest LIMIT_COUNT 1)
file(READ ${CMAKE_SOURCE_DIR}/CHANGELOG.md kvx_changes)
if(NOT kvx_newest MATCHES "^ukvxcorelib \\(${PROJECT_VERSION}\\) " OR NOT kvx_changes MATCHES "\n## ${PROJECT_VERSION} ")
  message(FATAL_ERROR "version ${PROJECT_VERSION} needs its entry at the top of packaging/debian-changelog "
    "(found: ${kvx_newest}) and a \"## ${PROJECT_VERSION} \" section in CHANGELOG.md")
endif()
find_program(KVX_GZIP gzip REQUIRED)
set(kvx_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${kvx_changelog_gz}
  COMMAND ${KVX_GZIP} -9 -n -c ${kvx_debian_changelog} > ${kvx_changelog_gz}
  DEPENDS ${kvx_debian_changelog})
add_custom_target(kvx_changelog ALL DEPENDS ${kvx_changelog_gz})

# Each package: usr/share/doc/<package>/{copyright, changelog.gz}. Only the packages hold them
# (EXCLUDE_FROM_ALL: a plain install leaves them out, a package's component install has them).
foreach(component ${KVX_PACKAGED_COMPONENTS})
  set(package ${KVX_PACKAGE_${component}})
  kvx_copyright(${CMAKE_CURRENT_BINARY_DIR}/copyright-${package} ${component})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright-${package} RENAME copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${kvx_changelog_gz} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# A plain install: the licence, and one copyright file for everything it holds.
kvx_copyright(${CMAKE_CURRENT_BINARY_DIR}/copyright ${KVX_PACKAGED_COMPONENTS})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT notices)
