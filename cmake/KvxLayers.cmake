# The layers of the core, top to bottom:
#   api → engine → sources, output → compositing → imaging → platform
# and every component (components/<name>/) → platform and the components' shared scaler
# (components/scaling/). Each folder is a library target of its
# own that links only the folders below it, and its files may include only headers of their
# own folder, of the folders below it and of the public header set (include/uKvxCoreLib/, which
# includes nothing but itself). An include of any other folder of the tree fails the build:
# kvx_check_layers runs cmake/CheckLayers.cmake over the folder before its targets compile.
#
# KVX_LAYER_<folder>: the folders whose headers <folder>'s files may include.
set(KVX_LAYER_api engine sources output compositing imaging platform)
set(KVX_LAYER_engine sources output compositing imaging platform)
# Sources fill, and the output publishes, compositing's frame buffers.
set(KVX_LAYER_sources compositing imaging platform)
set(KVX_LAYER_output compositing imaging platform)
set(KVX_LAYER_compositing imaging platform)
set(KVX_LAYER_imaging platform)
set(KVX_LAYER_platform "")
# The components share one scaler of 32-bit pixels (components/scaling/), a library of theirs.
set(KVX_LAYER_components platform components/scaling)
set(KVX_LAYER_include_uKvxCoreLib "")
# The folders of the tree an include may name; anything else (<linux/...>, "libyuv/...") is
# outside it.
set(KVX_TREE_FOLDERS include api engine sources output compositing imaging platform components tools tests bench
  examples packaging)
set(KVX_CHECK_LAYERS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake)

# kvx_check_layers(TARGETS <target>... [FOLDER <folder>])
# Checks the includes of the calling folder (or <folder>, relative to the tree's root) before
# any of <target>s compiles; the check runs again whenever one of the folder's files changes.
function(kvx_check_layers)
  cmake_parse_arguments(ARG "" "FOLDER" "TARGETS" ${ARGN})
  if(ARG_FOLDER)
    set(folder ${ARG_FOLDER})
  else()
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  string(REPLACE "/" "_" key "${folder}")
  if(DEFINED KVX_LAYER_${key})
    set(sees ${KVX_LAYER_${key}})
  elseif(folder MATCHES "^components/[^/]+$")
    set(sees ${KVX_LAYER_components})
  else()
    message(FATAL_ERROR "${folder}/ belongs to no layer (cmake/KvxLayers.cmake)")
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h ${CMAKE_SOURCE_DIR}/${folder}/*.c
    ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  # Lists travel to the script with commas: a semicolon would split the argument.
  string(REPLACE ";" "," sees_arg "${sees}")
  string(REPLACE ";" "," tree_arg "${KVX_TREE_FOLDERS}")
  set(check kvx_layers_${key})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${check}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DFOLDER=${folder} -DSEES=${sees_arg}
      -DTREE=${tree_arg} -DSTAMP=${stamp} -P ${KVX_CHECK_LAYERS_SCRIPT}
    DEPENDS ${files} ${KVX_CHECK_LAYERS_SCRIPT}
    COMMENT "Checking that ${folder}/ includes only its own layer and the ones below"
    VERBATIM)
  add_custom_target(${check} DEPENDS ${stamp})
  foreach(target ${ARG_TARGETS})
    add_dependencies(${target} ${check})
  endforeach()
endfunction()
