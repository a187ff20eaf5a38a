# The shared library lets out the 32 exported functions and nothing else of its own.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${LIB}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\n" names "${symbols}")
list(TRANSFORM names STRIP)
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
message(STATUS "the 32 exports and nothing else")
