# The shared library lets out the 32 exported functions and nothing else of its own, each at
# the symbol version UKVXCORELIB_1, the only version it defines.
#   cmake -DLIB=<libuKvxCoreLib.so> -P CheckExports.cmake
execute_process(COMMAND readelf --wide --dyn-syms ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf could not read ${LIB}")
endif()
# Lines: Num: Value Size Type Bind Vis Ndx Name[@version]; defined ones have a section index.
string(REPLACE "\n" ";" lines "${symbols}")
set(names)
set(unversioned)
foreach(line ${lines})
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ +[A-Z_]+ +(GLOBAL|WEAK) +[A-Z]+ +([0-9]+|ABS) +([A-Za-z_][A-Za-z0-9_]*)(@@?[A-Za-z0-9_.]+)?")
    set(name ${CMAKE_MATCH_3})
    set(version "${CMAKE_MATCH_4}")
    if(name STREQUAL "UKVXCORELIB_1" AND CMAKE_MATCH_2 STREQUAL "ABS")
      continue()  # the version node itself
    endif()
    list(APPEND names ${name})
    if(NOT version STREQUAL "@@UKVXCORELIB_1")
      list(APPEND unversioned "${name}${version}")
    endif()
  endif()
endforeach()
list(SORT names)
set(expected
  KVX_BeginPreview KVX_Close KVX_CreateDevSetupDlg KVX_DoSnapShot KVX_EnableAutoEnhance
  KVX_EnableDenoise KVX_EnableEffect KVX_EnableFaceTracking KVX_EnableLogoShow KVX_EnableLoop
  KVX_EnableVignetting KVX_EndPreview KVX_EnumDev KVX_GetAppConnNum KVX_GetDevNum
  KVX_GetPlayTime KVX_GetPreviewFrame KVX_GetSrcFps KVX_GetVDName KVX_Initialize
  KVX_IsMediaSupport KVX_Pause KVX_Release KVX_Run KVX_Seek KVX_SelectEffect KVX_SelectSource
  KVX_SetDigitalZoom KVX_SetEnhance KVX_SetGraphEventCallback KVX_Stop KV_GetCurUsedEffect)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
if(unversioned)
  message(FATAL_ERROR "exported without the default version UKVXCORELIB_1: ${unversioned}")
endif()
# The version definitions: the file's own base entry and UKVXCORELIB_1, nothing else.
execute_process(COMMAND readelf --wide --version-info ${LIB} OUTPUT_VARIABLE versions)
string(REGEX MATCH "Version definition section.*Version needs section" definitions "${versions}")
string(REGEX MATCHALL "Name: [A-Za-z0-9_.]+" defined "${definitions}")
if(NOT defined STREQUAL "Name: libuKvxCoreLib.so.1;Name: UKVXCORELIB_1")
  message(FATAL_ERROR "version definitions: ${defined}")
endif()
message(STATUS "the 32 exports at UKVXCORELIB_1 and nothing else")
