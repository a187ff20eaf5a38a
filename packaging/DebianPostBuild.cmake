# Runs after CPack made the packages (CPACK_POST_BUILD_SCRIPTS) and mends what CPack 3.25 does
# otherwise than Debian's own tools (debhelper) do:
# - It gives a package with a library under /usr/lib a postinst and a postrm that only call
#   ldconfig; the runtime package has dpkg's ldconfig trigger instead (packaging/triggers), so
#   those two scripts are taken out. A script that does anything else is a fault here.
# - It strips binaries but keeps their .comment section (the compiler's name): removed.
# - Its -dbgsym packages list their files in md5sums by the build's absolute paths, and have no
#   documentation folder: usr/share/doc/<package>-dbgsym links to <package>'s, as Debian's own
#   -dbgsym packages do; their debug files lose the executable bits they need not have.
# Every package's md5sums is then made again from its own files.

# Unpacks `deb` into `tree`, runs the named function on it, packs it again in place.
function(kvx_repack deb tree fix)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb could not unpack ${deb}")
  endif()
  cmake_language(CALL ${fix} ${tree})
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb} OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb could not pack ${deb} again")
  endif()
  file(REMOVE_RECURSE ${tree})
endfunction()

function(kvx_ldconfig_by_trigger tree)
  foreach(script postinst postrm)
    if(NOT EXISTS ${tree}/DEBIAN/${script})
      continue()
    endif()
    file(READ ${tree}/DEBIAN/${script} text)
    string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
    if(NOT text MATCHES "^#!/bin/sh set -e if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then ldconfig fi ?$")
      message(FATAL_ERROR "the ${script} does more than call ldconfig: ${text}")
    endif()
    file(REMOVE ${tree}/DEBIAN/${script})
  endforeach()
endfunction()

# The sums of every file of the package, by its path in the package.
function(kvx_md5sums tree)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
  list(SORT files)
  set(sums "")
  foreach(f ${files})
    if(NOT IS_SYMLINK ${tree}/${f})
      file(MD5 ${tree}/${f} md5)
      string(APPEND sums "${md5}  ${f}\n")
    endif()
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
endfunction()

function(kvx_mend_package tree)
  kvx_ldconfig_by_trigger(${tree})
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${tree}/usr/*)
  foreach(f ${files})
    if(NOT IS_SYMLINK ${f})
      file(READ ${f} magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        execute_process(COMMAND objcopy --remove-section=.comment ${f} RESULT_VARIABLE failed)
        if(failed)
          message(FATAL_ERROR "objcopy could not take .comment out of ${f}")
        endif()
      endif()
    endif()
  endforeach()
  kvx_md5sums(${tree})
endfunction()

function(kvx_mend_dbgsym tree)
  file(STRINGS ${tree}/DEBIAN/control package REGEX "^Package: ")
  string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" package "${package}")
  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${package} ${tree}/usr/share/doc/${package}-dbgsym SYMBOLIC)
  # Debug files are data, not programs.
  file(GLOB_RECURSE debug ${tree}/usr/lib/debug/*.debug)
  foreach(f ${debug})
    file(CHMOD ${f} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  kvx_md5sums(${tree})
endfunction()

foreach(deb ${CPACK_PACKAGE_FILES})
  get_filename_component(name ${deb} NAME)
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/mended)
  if(name MATCHES "-dbgsym_.*\\.ddeb$")
    kvx_repack(${deb} ${tree} kvx_mend_dbgsym)
  elseif(name MATCHES "\\.deb$")
    kvx_repack(${deb} ${tree} kvx_mend_package)
  endif()
endforeach()
