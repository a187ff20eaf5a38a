# At install time: strips the debug information from the installed bin/ (the 64-bit filter with
# the 64-bit strip).
file(GLOB binaries "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/*.dll" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/*.exe")
foreach(binary ${binaries})
  if(binary MATCHES "64\\.dll$")
    set(strip ${KVX_STRIP64})
  else()
    set(strip ${KVX_STRIP32})
  endif()
  execute_process(COMMAND ${strip} --strip-debug ${binary} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot strip ${binary}")
  endif()
endforeach()
